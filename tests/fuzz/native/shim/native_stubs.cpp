// The fuzz targets log nowhere: what they parse comes from their input.
#include "common/ansi_text.h"
#include "common/diagnostic_log.h"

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
