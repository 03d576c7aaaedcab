// The parent folder of any path is a prefix of it, its lone leading separator,
// or (without a separator) the current directory; the second byte of a
// double-byte character separates nothing.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "common/paths.h"
#include "tests/fuzz/native/code_page_936.h"

using namespace common;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path(reinterpret_cast<const char*>(data), size);
  const auto parent = GetParentFolder(path.c_str());
  if (!parent) std::abort();
  const std::string cut = path.substr(0, std::min<std::size_t>(path.find('\0'), 1023));
  const std::vector<std::size_t> separators = SeparatorsAtCharacterStarts(cut);
  if (separators.empty()) {
    char cwd[1024];
    if (getcwd(cwd, sizeof cwd) == nullptr || *parent != cwd) std::abort();
  } else if (const std::size_t separator = separators.back();
             *parent != cut.substr(0, separator == 0 ? 1 : separator)) {
    std::abort();
  }
  return 0;
}
