/*
 * Walks ANSI text one character at a time: a lead byte makes the index jump over the byte after
 * it, so that byte is never taken for a letter or separator.
 */
#include "common/ansi_text.h"

namespace common {

std::string AnsiToLowerCase(const std::string& text) {
  std::string lower = text;
  for (std::size_t i = 0; i < lower.size(); ++i) {
    if (IsLeadByte(lower[i])) {
      ++i;
    } else if (lower[i] >= 'A' && lower[i] <= 'Z') {
      lower[i] = static_cast<char>(lower[i] - 'A' + 'a');
    }
  }
  return lower;
}

bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && AnsiToLowerCase(a) == AnsiToLowerCase(b);
}

std::vector<std::size_t> SeparatorPositions(const std::string& text) {
  std::vector<std::size_t> positions;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' || text[i] == '/') {
      positions.push_back(i);
    } else if (IsLeadByte(text[i])) {
      ++i;
    }
  }
  return positions;
}

bool EndsWithBackslash(const std::string& text) {
  bool lastIsBackslash = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Recomputed for each character, so the last one decides: a lead byte followed by "\" ends as
    // false.
    lastIsBackslash = text[i] == '\\';
    // A lead byte that ends the text has no second byte to skip.
    if (IsLeadByte(text[i]) && i + 1 < text.size()) ++i;
  }
  return lastIsBackslash;
}

}  // namespace common
