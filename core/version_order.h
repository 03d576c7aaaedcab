// Which of two addon versions is the newer one.
#pragma once

#include <string>

namespace core {

// True when remoteVersion sorts after localVersion in natural order: runs of
// digits compare by their numeric value, everything else byte by byte, and a
// text that is a prefix of the other is the older one. An empty remoteVersion
// is never newer.
bool IsNewerVersion(const std::string& localVersion, const std::string& remoteVersion);

}  // namespace core
