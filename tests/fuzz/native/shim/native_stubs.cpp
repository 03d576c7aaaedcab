// The fuzz targets log nowhere and reach no network: the manifest is parsed
// from their input.
#include "common/ansi_text.h"
#include "common/diagnostic_log.h"
#include "update/download.h"
#include "update/manifest_signature.h"

namespace update {
std::string HttpGetToString(const std::string&, const RetryPolicy&,
                            const std::function<void(const AttemptNote&)>&, std::size_t) {
  return {};
}
// No publisher key is built in natively, so no signature is ever checked.
ManifestTrust CheckManifestSignature(const std::string&, const std::string&, const std::string&) {
  return ManifestTrust::kUnusableKey;
}
const char* ManifestTrustText(ManifestTrust) { return ""; }
}  // namespace update

// Code page 936's lead bytes, as the product's Windows call sees them.
namespace common {
bool IsLeadByte(char byte) {
  const auto value = static_cast<unsigned char>(byte);
  return value >= 0x81 && value <= 0xFE;
}
void StartDiagnosticLog(const std::string&) {}
void LogEvent(const std::string&, const std::string&, const std::string&) {}
std::string Win32ErrorText(unsigned long code) { return "win32 " + std::to_string(code); }
std::string HttpStatusText(unsigned status) { return "http " + std::to_string(status); }
}  // namespace common
