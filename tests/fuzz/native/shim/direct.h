// The current directory call of the Windows C runtime, natively.
#pragma once

#include <unistd.h>

inline char* _getcwd(char* buffer, int size) { return getcwd(buffer, size); }
