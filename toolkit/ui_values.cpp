/*
 * Turns attribute text into integers, a colour or a flag; null or unreadable text gives zeros or
 * false, not an error.
 */
#include "toolkit/ui_values.h"

#include <cstdlib>

namespace toolkit {

std::vector<int> ParseIntList(const char* value, int count) {
  std::vector<int> numbers(count, 0);
  const char* cursor = value ? value : "";
  for (int i = 0; i < count && *cursor; ++i) {
    char* end = nullptr;
    long number = std::strtol(cursor, &end, 10);
    // When strtol finds no digits it leaves end at cursor and the slot keeps its 0: "84,,5" with
    // count 3 gives 84, 0, 5.
    if (end != cursor) numbers[i] = static_cast<int>(number);
    while (*end && *end != ',') ++end;
    cursor = *end == ',' ? end + 1 : end;
  }
  return numbers;
}

std::uint32_t ParseColor(const char* value) {
  if (!value) return 0;
  if (*value == '#') ++value;
  char* end = nullptr;
  unsigned long color = std::strtoul(value, &end, 16);
  if (end == value) return 0;
  return static_cast<std::uint32_t>(color);
}

bool ParseBool(const char* value) { return value && std::string(value) == "true"; }

}  // namespace toolkit
