#include "common/version_order.h"

#include <cstddef>

namespace common {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::size_t DigitRunEnd(const std::string& text, std::size_t start) {
  while (start < text.size() && IsDigit(text[start])) ++start;
  return start;
}

// Compares two runs of digits by value, whatever their length: negative,
// zero or positive like strcmp.
int CompareNumbers(const std::string& a, std::size_t aBegin, std::size_t aEnd, const std::string& b,
                   std::size_t bBegin, std::size_t bEnd) {
  while (aBegin < aEnd && a[aBegin] == '0') ++aBegin;
  while (bBegin < bEnd && b[bBegin] == '0') ++bBegin;
  const std::size_t aLength = aEnd - aBegin;
  const std::size_t bLength = bEnd - bBegin;
  if (aLength != bLength) return aLength < bLength ? -1 : 1;
  return a.compare(aBegin, aLength, b, bBegin, bLength);
}

int CompareNaturally(const std::string& a, const std::string& b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      const std::size_t aEnd = DigitRunEnd(a, i);
      const std::size_t bEnd = DigitRunEnd(b, j);
      if (const int order = CompareNumbers(a, i, aEnd, b, j, bEnd); order != 0) return order;
      i = aEnd;
      j = bEnd;
      continue;
    }
    const auto aByte = static_cast<unsigned char>(a[i]);
    const auto bByte = static_cast<unsigned char>(b[j]);
    if (aByte != bByte) return aByte < bByte ? -1 : 1;
    ++i;
    ++j;
  }
  const bool aLeft = i < a.size();
  const bool bLeft = j < b.size();
  return aLeft == bLeft ? 0 : (aLeft ? 1 : -1);
}

}  // namespace

bool IsNewerVersion(const std::string& localVersion, const std::string& remoteVersion) {
  return !remoteVersion.empty() && CompareNaturally(localVersion, remoteVersion) < 0;
}

}  // namespace common
