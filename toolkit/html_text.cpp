#include "toolkit/html_text.h"

#include <cstdlib>

namespace toolkit {

namespace {

class MarkupParser {
 public:
  HtmlText Parse(const std::string& markup) {
    size_t i = 0;
    while (i < markup.size()) {
      char c = markup[i];
      if (c == '<') {
        size_t close = markup.find('>', i + 1);
        if (close == std::string::npos) {
          AppendText(markup.substr(i));
          break;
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
      pendingIndent_ += std::atoi(argument.c_str());
    } else if (name == "a") {
      currentLink_ = static_cast<int>(result_.linkTargets.size());
      result_.linkTargets.push_back(argument);
      linkHasTarget_ = !argument.empty();
    } else if (name == "/a") {
      // A link written without a target opens the text it shows.
      if (currentLink_ >= 0 && !linkHasTarget_) {
        std::string visible;
        for (const HtmlRun& run : result_.runs)
          if (run.link == currentLink_) visible += run.text;
        result_.linkTargets[currentLink_] = visible;
      }
      currentLink_ = -1;
    }
  }

  void BreakLine() {
    if (!result_.runs.empty() || pendingIndent_ != 0) pendingBreak_ = true;
  }

  void AppendText(const std::string& text) {
    if (text.empty()) return;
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
