// Reading the installed version from any .toc file gives exactly what its
// bytes say: the text after "## Version: " on the first line that holds it, up
// to a carriage return, or "0".
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/installed_version.h"

using namespace core;

namespace {

// The version read from a .toc's bytes by the rules, worked out from the
// bytes themselves: lines end at a line feed, a line's text at its first NUL,
// reading at the first line longer than the limit; the first line holding
// "## Version: " gives what follows, up to a carriage return, which the
// pattern's "." does not match.
std::string ExpectedVersion(const std::string& bytes) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = std::min(bytes.find('\n', start), bytes.size());
    if (end - start > kMaxLineBytes) break;
    std::string line = bytes.substr(start, end - start);
    line = line.substr(0, line.find('\0'));
    if (const std::size_t at = line.find("## Version: "); at != std::string::npos) {
      const std::string rest = line.substr(at + 12);
      return rest.substr(0, rest.find('\r'));
    }
    if (end == bytes.size()) break;
    start = end + 1;
  }
  return kNotInstalledVersion;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The game folder's path with the .toc's relative path appended is, on
  // Linux, one file name with backslashes in it.
  static const std::string folder = "/tmp/lodestar-fuzz-toc-" + std::to_string(getpid());
  const std::string toc = folder + "\\Interface\\AddOns\\Lodestar\\Lodestar.toc";
  FILE* file = std::fopen(toc.c_str(), "wb");
  if (file == nullptr) std::abort();
  std::fwrite(data, 1, size, file);
  std::fclose(file);

  const std::vector<std::string> lines = ReadLines(toc);
  for (const std::string& line : lines) {
    if (line.size() > kMaxLineBytes || line.find('\0') != std::string::npos) std::abort();
  }
  if (GetInstalledVersion(folder) != ExpectedVersion(std::string(data, data + size))) std::abort();
  std::remove(toc.c_str());
  return 0;
}
