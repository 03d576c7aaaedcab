// The shared text-mode open of the Windows C runtime, natively.
#pragma once

#include <cstdio>

#define _SH_DENYNO 0x40
inline FILE* _fsopen(const char* path, const char* mode, int) { return std::fopen(path, mode); }
