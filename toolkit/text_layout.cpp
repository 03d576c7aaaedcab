/*
 * Breaks runs of text into positioned pieces, measuring word by word. Add collects the words of a
 * run into one open piece, and Flush closes that piece when the run or the line ends. Finish must
 * come last, as it closes the final piece and moves the result out.
 */
#include "toolkit/text_layout.h"

namespace toolkit {

namespace {

// The end of the word that starts at start.
std::size_t WordEnd(const std::wstring& text, std::size_t start) {
  std::size_t end = start + 1;
  if (text[start] < 0x80 && text[start] != L' ') {
    while (end < text.size() && text[end] < 0x80 && text[end] != L' ') ++end;
  }
  return end;
}

class Layout {
 public:
  Layout(float width, float lineHeight) : width_(width), lineHeight_(lineHeight) {}

  void Add(const TextRun& run, const MeasureText& measure) {
    if (run.newLine) NewLine();
    Flush();
    // The indent moves only the run's first line, because a wrap puts x_ back to 0.
    x_ += static_cast<float>(run.indent);
    pieceX_ = x_;
    pieceLink_ = run.link;
    for (std::size_t i = 0; i < run.text.size();) {
      const std::size_t end = WordEnd(run.text, i);
      const std::wstring word = run.text.substr(i, end - i);
      const float wordWidth = measure(word);
      i = end;
      // With a width of 40 and 10 per character, "ab cd" reaches 30 after the space; 30 + 20 is
      // too wide, so "cd" starts the next line.
      if (x_ + wordWidth > width_ && x_ > 0) {
        NewLine();
        if (word == L" ") continue;
      }
      piece_ += word;
      x_ += wordWidth;
    }
  }

  std::vector<TextPiece> Finish() {
    Flush();
    return std::move(pieces_);
  }

 private:
  void Flush() {
    if (piece_.empty()) return;
    pieces_.push_back(TextPiece{std::move(piece_), pieceX_, y_, pieceLink_});
    piece_.clear();
  }

  void NewLine() {
    // Must precede the change of y_, which Flush stores in the piece.
    Flush();
    x_ = 0;
    y_ += lineHeight_;
    pieceX_ = x_;
  }

  const float width_;
  const float lineHeight_;
  float x_ = 0;
  float y_ = 0;
  std::wstring piece_;
  float pieceX_ = 0;
  int pieceLink_ = -1;
  std::vector<TextPiece> pieces_;
};

}  // namespace

std::vector<TextPiece> LayOutText(const std::vector<TextRun>& runs, float width, float lineHeight,
                                  const MeasureText& measure) {
  Layout layout(width, lineHeight);
  for (const TextRun& run : runs) layout.Add(run, measure);
  return layout.Finish();
}

}  // namespace toolkit
