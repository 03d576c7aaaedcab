// ZIP archives written with minizip, the way a C++ packager writes them.
#pragma once

#include <string>
#include <vector>

struct MinizipEntry {
  std::string name;
  std::string bytes;
  unsigned long externalAttributes;
};

bool WriteMinizipArchive(const std::string& path, const std::vector<MinizipEntry>& entries);
