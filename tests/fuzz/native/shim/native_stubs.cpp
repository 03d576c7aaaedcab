// The fuzz targets log nowhere and reach no network: the manifest is parsed
// from their input.
#include "diagnostic_log.h"
#include "http_request.h"

std::string HttpGetToString(const std::string&, std::string*) { return {}; }

void StartDiagnosticLog(const std::string&) {}
void LogEvent(const std::string&, const std::string&, const std::string&) {}
std::string Win32ErrorText(unsigned long code) { return "win32 " + std::to_string(code); }
std::string HttpStatusText(unsigned status) { return "http " + std::to_string(status); }
