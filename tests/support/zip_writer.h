// ZIP archives written with minizip, the way a C++ packager writes them.
#pragma once

#include <initializer_list>
#include <string>

struct MinizipEntry {
  std::string name;
  std::string bytes;
  unsigned long externalAttributes;
};

bool WriteMinizipArchive(const std::string& path,
                         const std::initializer_list<MinizipEntry>& entries);
