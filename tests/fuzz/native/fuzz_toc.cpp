// Reading the installed version from any .toc file: "0" or the text after
// "## Version: " on one of its lines, up to a carriage return.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/installed_version.h"

using namespace core;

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
  const std::string version = GetInstalledVersion(folder);
  bool found = version == "0";
  for (const std::string& line : lines) {
    // The pattern's "." stops at a carriage return, which Windows' text
    // mode leaves inside a line when no line feed follows it.
    const std::size_t at = line.find("## Version: ");
    if (at == std::string::npos) continue;
    const std::string rest = line.substr(at + 12);
    if (rest.substr(0, rest.find('\r')) == version) found = true;
  }
  if (!found) std::abort();
  std::remove(toc.c_str());
  return 0;
}
