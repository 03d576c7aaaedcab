// Any change log gives runs that point at existing links, offsets within the
// window's reach, and no more text than it holds.
#include <cstdlib>
#include <string>

#include "toolkit/html_text.h"

using namespace toolkit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string markup(reinterpret_cast<const char*>(data), size);
  const HtmlText html = ParseHtmlText(markup);
  std::size_t text = 0;
  for (const HtmlRun& run : html.runs) {
    if (run.link < -1 || run.link >= static_cast<int>(html.linkTargets.size())) std::abort();
    if (run.indent < -100000 || run.indent > 100000) std::abort();
    if (run.text.empty()) std::abort();
    text += run.text.size();
  }
  if (text > markup.size()) std::abort();
  return 0;
}
