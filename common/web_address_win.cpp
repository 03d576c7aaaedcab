/*
 * Converts ANSI text to UTF-16 and then to UTF-8 before the common parser sees it. Each conversion
 * runs twice, first to measure and then to fill.
 */
#include "common/web_address.h"

#include <windows.h>

namespace common {

std::optional<WebAddress> ParseAnsiWebAddress(const std::string& text) {
  if (text.empty()) return std::nullopt;
  const int size = static_cast<int>(text.size());
  const int wideSize =
      ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  // Zero means failure, here also for bytes the code page does not define, because of
  // MB_ERR_INVALID_CHARS.
  if (wideSize <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(wideSize), L'\0');
  ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), wideSize);
  // The lengths are passed explicitly, so neither result counts or holds an extra terminating
  // null.
  const int utf8Size =
      ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideSize, nullptr, 0, nullptr, nullptr);
  if (utf8Size <= 0) return std::nullopt;
  std::string utf8(static_cast<std::size_t>(utf8Size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideSize, utf8.data(), utf8Size, nullptr, nullptr);
  return ParseWebAddress(utf8);
}

}  // namespace common
