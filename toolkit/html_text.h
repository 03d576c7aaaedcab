// The inline markup of a text control: paragraphs <p>...</p>, a horizontal
// offset <x N> (pixels) and links <a target>visible</a>. Unknown tags are
// dropped; their text stays.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace toolkit {

struct HtmlRun {
  std::string text;      // ANSI bytes to draw
  int link = -1;         // number of the link the run belongs to, or -1
  bool newLine = false;  // the run starts a new paragraph
  int indent = 0;        // pixels the run is moved right by <x N>
};

struct HtmlText {
  std::vector<HtmlRun> runs;
  std::vector<std::string> linkTargets;
};

// Where a link was drawn, for hit testing.
struct HtmlLinkArea {
  int link;
  RECT rect;
};

HtmlText ParseHtmlText(const std::string& markup);
// The text as one plain run (no markup).
HtmlText PlainHtmlText(const std::string& text);

}  // namespace toolkit
