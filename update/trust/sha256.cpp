#include "update/trust/sha256.h"

#include <cctype>

#include "common/ansi_text.h"

namespace update {

bool IsSha256Hex(const std::string& text) {
  if (text.size() != 64) return false;
  for (unsigned char c : text) {
    if (!std::isxdigit(c)) return false;
  }
  return true;
}

bool SameSha256Hex(const std::string& a, const std::string& b) {
  return common::EqualsIgnoringCase(a, b);
}

}  // namespace update
