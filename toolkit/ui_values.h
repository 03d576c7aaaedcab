// How the layout's attribute values read. Plain text handling, no Windows call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace toolkit {

// The comma-separated integers of a value such as "84,8,0,0"; missing or
// unreadable numbers count as 0, so the result always has `count` numbers.
std::vector<int> ParseIntList(const char* value, int count);
// "#AARRGGBB" (the "#" may be missing) as 0xAARRGGBB; 0 when unreadable.
std::uint32_t ParseColor(const char* value);
bool ParseBool(const char* value);

}  // namespace toolkit
