// Which of two versions is the newer one: the addon's, and the updater's own.
#pragma once

#include <string>

namespace common {

// True when remoteVersion sorts after localVersion in natural order: runs of
// digits compare by their numeric value, everything else byte by byte, and a
// text that is a prefix of the other is the older one. An empty remoteVersion
// is never newer.
bool IsNewerVersion(const std::string& localVersion, const std::string& remoteVersion);

}  // namespace common
