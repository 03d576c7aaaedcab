#pragma once

#include <string>

// Equal when the texts differ at most in the letter case of ASCII letters.
bool EqualsIgnoringAsciiCase(const std::string& a, const std::string& b);
