// The fuzz targets log nowhere and reach no network: the manifest is parsed
// from their input.
#include "common/ansi_text.h"
#include "common/diagnostic_log.h"
#include "update/download.h"
#include "update/manifest_signature.h"

namespace update {
std::string HttpGetToString(const std::string&, const RetryPolicy&,
                            const std::function<void(const AttemptNote&)>&) {
  return {};
}
// No publisher key is built in natively, so no signature is ever checked.
ManifestTrust CheckManifestSignature(const std::string&, const std::string&, const std::string&) {
  return ManifestTrust::kUnusableKey;
}
const char* ManifestTrustText(ManifestTrust) { return ""; }
}  // namespace update

// Code page 936 as the product's Windows calls see it, for the few texts the
// targets compare.
namespace common {
bool IsLeadByte(char byte) {
  const auto value = static_cast<unsigned char>(byte);
  return value >= 0x81 && value <= 0xFE;
}
std::string AnsiToLowerCase(const std::string& text) {
  std::string lower = text;
  for (std::size_t i = 0; i < lower.size(); ++i) {
    if (IsLeadByte(lower[i])) {
      ++i;
    } else if (lower[i] >= 'A' && lower[i] <= 'Z') {
      lower[i] = static_cast<char>(lower[i] - 'A' + 'a');
    }
  }
  return lower;
}
bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
  return AnsiToLowerCase(a) == AnsiToLowerCase(b);
}
bool EndsWithBackslash(const std::string& text) {
  bool last = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    last = text[i] == '\\';
    if (IsLeadByte(text[i])) ++i;
  }
  return last;
}

void StartDiagnosticLog(const std::string&) {}
void LogEvent(const std::string&, const std::string&, const std::string&) {}
std::string Win32ErrorText(unsigned long code) { return "win32 " + std::to_string(code); }
std::string HttpStatusText(unsigned status) { return "http " + std::to_string(status); }
}  // namespace common
