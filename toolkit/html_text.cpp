#include "toolkit/html_text.h"

#include <algorithm>

namespace toolkit {

namespace {

// Wider than any window: larger offsets only push text out of sight.
constexpr int kLargestOffset = 100000;

class MarkupParser {
 public:
  HtmlText Parse(const std::string& markup) {
    size_t i = 0;
    // The next ">" or line break after the last "<" looked at; every "<"
    // before it ends there too, so a line of many "<" is searched once.
    size_t close = 0;
    while (i < markup.size()) {
      char c = markup[i];
      if (c == '<') {
        // A tag ends on its own line; a "<" without one ("a < b") is text, so
        // the line breaks after it still count.
        if (close <= i) close = std::min(markup.find_first_of(">\n", i + 1), markup.size());
        if (close == markup.size() || markup[close] != '>') {
          AppendText("<");
          ++i;
          continue;
        }
        Tag(markup.substr(i + 1, close - i - 1));
        i = close + 1;
      } else if (c == '\n') {
        BreakLine();
        ++i;
      } else if (c == '\r') {
        ++i;
      } else {
        size_t next = markup.find_first_of("<\r\n", i);
        if (next == std::string::npos) next = markup.size();
        AppendText(markup.substr(i, next - i));
        i = next;
      }
    }
    return std::move(result_);
  }

 private:
  void Tag(const std::string& tag) {
    std::string name = tag.substr(0, tag.find(' '));
    std::string argument = name.size() < tag.size() ? tag.substr(name.size() + 1) : "";
    if (name == "p" || name == "/p" || name == "n" || name == "br") {
      BreakLine();
    } else if (name == "x") {
      pendingIndent_ =
          std::clamp(pendingIndent_ + Offset(argument), -kLargestOffset, kLargestOffset);
    } else if (name == "a") {
      currentLink_ = static_cast<int>(result_.linkTargets.size());
      result_.linkTargets.push_back(argument);
      linkHasTarget_ = !argument.empty();
      linkText_.clear();
    } else if (name == "/a") {
      // A link written without a target opens the text it shows.
      if (currentLink_ >= 0 && !linkHasTarget_) result_.linkTargets[currentLink_] = linkText_;
      currentLink_ = -1;
    }
  }

  // The pixels of an <x N>; whatever the text says, within the window's reach.
  static int Offset(const std::string& argument) {
    long long value = 0;
    size_t i = 0;
    const bool negative = !argument.empty() && argument[0] == '-';
    if (negative || (!argument.empty() && argument[0] == '+')) ++i;
    for (; i < argument.size() && argument[i] >= '0' && argument[i] <= '9'; ++i) {
      value = std::min<long long>(value * 10 + (argument[i] - '0'), kLargestOffset);
    }
    return static_cast<int>(negative ? -value : value);
  }

  void BreakLine() {
    if (!result_.runs.empty() || pendingIndent_ != 0) pendingBreak_ = true;
  }

  void AppendText(const std::string& text) {
    if (text.empty()) return;
    if (currentLink_ >= 0 && !linkHasTarget_) linkText_ += text;
    // Text that goes on where the last run ended joins it ("a < b" stays one).
    if (!pendingBreak_ && pendingIndent_ == 0 && !result_.runs.empty() &&
        result_.runs.back().link == currentLink_) {
      result_.runs.back().text += text;
      return;
    }
    HtmlRun run;
    run.text = text;
    run.link = currentLink_;
    run.newLine = pendingBreak_;
    run.indent = pendingIndent_;
    result_.runs.push_back(std::move(run));
    pendingBreak_ = false;
    pendingIndent_ = 0;
  }

  HtmlText result_;
  int currentLink_ = -1;
  bool linkHasTarget_ = false;
  std::string linkText_;  // the visible text of the open link so far
  bool pendingBreak_ = false;
  int pendingIndent_ = 0;
};

}  // namespace

HtmlText ParseHtmlText(const std::string& markup) { return MarkupParser().Parse(markup); }

HtmlText PlainHtmlText(const std::string& text) {
  HtmlText plain;
  size_t start = 0;
  bool newLine = false;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) plain.runs.push_back(HtmlRun{line, -1, newLine, 0});
    newLine = true;
    start = end + 1;
  }
  return plain;
}

}  // namespace toolkit
