/*
 * Asks Windows, so the answer follows the code page of the running system.
 */
#include "common/ansi_text.h"

#include <windows.h>

namespace common {

bool IsLeadByte(char byte) { return ::IsDBCSLeadByte(static_cast<BYTE>(byte)) != FALSE; }

}  // namespace common
