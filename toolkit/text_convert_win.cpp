/*
 * Converts text between code pages by way of UTF-16, asking Windows for the needed length first
 * and then filling a string of that size.
 */
#include <windows.h>

#include "toolkit/text_convert.h"

namespace toolkit {

namespace {

std::wstring ToWide(UINT codePage, const std::string& text) {
  // MultiByteToWideChar fails on a zero length, so empty text is answered here.
  if (text.empty()) return std::wstring();
  int length =
      MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  // The source length is passed explicitly, so no terminator is counted; a failed call gives 0 and
  // an empty result.
  std::wstring wide(length > 0 ? length : 0, L'\0');
  if (length > 0)
    MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), &wide[0], length);
  return wide;
}

}  // namespace

std::string Utf8ToAnsi(const std::string& utf8) {
  std::wstring wide = ToWide(CP_UTF8, utf8);
  if (wide.empty()) return std::string();
  int length = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                   0, nullptr, nullptr);
  std::string ansi(length > 0 ? length : 0, '\0');
  if (length > 0)
    WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), &ansi[0], length,
                        nullptr, nullptr);
  return ansi;
}

std::wstring AnsiToWide(const std::string& ansi) { return ToWide(CP_ACP, ansi); }

}  // namespace toolkit
