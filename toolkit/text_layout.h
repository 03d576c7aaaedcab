// Where the words of wrapped, marked-up text go: plain layout with a
// measuring callback, so that it can be tested without drawing. The renderer
// (toolkit/render_win.cpp) draws the pieces it gives.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace toolkit {

// One run of text, as the markup gives it (toolkit/html_text.h), in UTF-16.
struct TextRun {
  std::wstring text;
  int link = -1;         // the link the run belongs to, or -1
  bool newLine = false;  // the run starts a new line
  int indent = 0;        // pixels the run is moved right
};

// Text drawn in one go: consecutive words of one run on one line.
struct TextPiece {
  std::wstring text;
  float x = 0;  // left edge, from the left of the area
  float y = 0;  // top of its line, from the top of the area
  int link = -1;
};

// The width of a text as it would be drawn.
using MeasureText = std::function<float(const std::wstring& text)>;

// Lays the runs out in lines of lineHeight within width. A word of Latin
// letters stays whole; every other character is a word of its own. A word
// that does not fit goes to the next line, unless it starts its line; a space
// that would start a line is dropped. Pieces come in reading order.
std::vector<TextPiece> LayOutText(const std::vector<TextRun>& runs, float width, float lineHeight,
                                  const MeasureText& measure);

}  // namespace toolkit
