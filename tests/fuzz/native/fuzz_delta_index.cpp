// Any index text gives an index or a reason, never both, never an exception;
// every file of an index goes below the AddOns folder, once, and its sizes
// add up to the index's total.
#include <cstdlib>
#include <set>
#include <string>

#include "common/ansi_text.h"
#include "update/install/delta_index.h"
#include "update/install/entry_names.h"

using namespace update;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const ParsedDeltaIndex parsed = ParseDeltaIndex(text);
  if (parsed.index.has_value() == !parsed.problem.empty()) std::abort();
  if (!parsed.index) return 0;
  std::uint64_t total = 0;
  std::set<std::string> places;
  for (const DeltaFile& file : parsed.index->files) {
    if (file.path.empty() || file.path[0] == '\\' || file.path.find(':') != std::string::npos ||
        !places.insert(common::AnsiToLowerCase(file.path)).second) {
      std::abort();
    }
    if ((file.made == DeltaFile::Made::kSame) != file.member.empty()) std::abort();
    if ((file.made == DeltaFile::Made::kWhole) != file.baseSha256.empty()) std::abort();
    total += file.size;
  }
  if (total != parsed.index->totalSize) std::abort();
  return 0;
}
