// The fuzz targets' own reading of code page 936 paths, kept apart from the
// product's: a byte from 0x81 to 0xFE starts a double-byte character and takes
// the next byte with it, so only "\" and "/" at a character's start separate.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

inline std::vector<std::size_t> SeparatorsAtCharacterStarts(const std::string& text) {
  std::vector<std::size_t> found;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\\' || byte == '/') found.push_back(i);
    i += byte >= 0x81 && byte <= 0xFE ? 2 : 1;
  }
  return found;
}
