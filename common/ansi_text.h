// Rules for texts in the system's ANSI code page (code page 936 on the systems
// the program is made for), where a lead byte and the byte after it form one
// character: that second byte may have the value of a letter or of "\".
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace common {

// True when the byte starts a double-byte character of the ANSI code page.
bool IsLeadByte(char byte);

// The text with the ASCII letters of its single-byte characters lower-cased;
// the second byte of a double-byte character is left alone.
std::string AnsiToLowerCase(const std::string& text);

// Equal when the texts differ at most in the letter case of the ASCII letters
// of their single-byte characters.
bool EqualsIgnoringCase(const std::string& a, const std::string& b);

// True when the text's last character is a backslash; the second byte of a
// double-byte character is none.
bool EndsWithBackslash(const std::string& text);

// Where the text's path separators ("\" and "/") stand, in order: the second
// byte of a double-byte character is none, even when it has the value of "\"
// (118 characters of code page 936 end in that byte, 淺 among them).
std::vector<std::size_t> SeparatorPositions(const std::string& text);

}  // namespace common
