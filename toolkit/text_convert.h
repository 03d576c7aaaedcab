// Conversions between the layout file's UTF-8, the ANSI code page of the
// program's texts, and the UTF-16 that GDI+ draws.
#pragma once

#include <string>

namespace toolkit {

std::string Utf8ToAnsi(const std::string& utf8);
std::wstring AnsiToWide(const std::string& ansi);

}  // namespace toolkit
