// The one Windows type the markup parser's header names.
#pragma once

struct RECT {
  long left, top, right, bottom;
};
