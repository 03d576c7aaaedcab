// How minizip reads a package: through a buffer of our own over a Win32 file.
// minizip seeks before almost every header it reads; through the C runtime
// each seek is a system call that also drops the runtime's buffer, so an
// archive of many small files cost dozens of calls per entry.
#pragma once

#include <minizip/ioapi.h>

namespace update {

// File functions for unzOpen2_64 that open the named file for reading only.
zlib_filefunc64_def BufferedZipFileFunctions();

}  // namespace update
