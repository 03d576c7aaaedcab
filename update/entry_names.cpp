#include "update/entry_names.h"

namespace update {

namespace {

bool HasDotDotPart(const std::string& path) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = path.find('\\', start);
    if (path.compare(start, end == std::string::npos ? std::string::npos : end - start, "..") ==
        0) {
      return true;
    }
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

}  // namespace

std::string ReplaceAll(std::string text, const std::string& search,
                       const std::string& replacement) {
  if (search.empty()) return text;
  // Searching from the start again would never end when the replacement
  // brings the search text back; then go on after the replacement instead.
  const bool restartAtBeginning = replacement.find(search) == std::string::npos;
  for (std::size_t at = text.find(search); at != std::string::npos;) {
    text.replace(at, search.size(), replacement);
    at = text.find(search, restartAtBeginning ? 0 : at + replacement.size());
  }
  return text;
}

bool IsFolderEntry(const std::string& name, unsigned attributes) {
  if (attributes & kDirectoryAttribute) return true;
  return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

std::optional<std::string> InstallPathOfEntry(const std::string& name, unsigned attributes) {
  if (IsFolderEntry(name, attributes)) return std::nullopt;
  const std::string path = ReplaceAll(name, "/", "\\");
  if (path.find('\\') == std::string::npos) return std::nullopt;
  const bool absolute = path[0] == '\\' || (path.size() > 1 && path[1] == ':');
  if (absolute || HasDotDotPart(path)) return std::nullopt;
  return path;
}

std::optional<std::string> PackageFileName(const std::string& fileName) {
  const std::size_t separator = fileName.find_last_of("/\\");
  std::string last = separator == std::string::npos ? fileName : fileName.substr(separator + 1);
  if (last.empty() || last == "." || last == "..") return std::nullopt;
  return last;
}

}  // namespace update
