// The owner of an archive opened with minizip; its users link minizip.
#pragma once

#include <minizip/unzip.h>

#include "common/unique_handle.h"

struct UnzipFileTraits {
  using Handle = unzFile;
  static Handle Invalid() { return nullptr; }
  static void Close(Handle h) { unzClose(h); }
};
using UniqueUnzipFile = UniqueHandle<UnzipFileTraits>;
