#include "update/transfer/resume.h"

#include <cstdlib>

namespace update {

namespace {

// Reads the decimal number at text[pos] and moves pos past it.
std::optional<std::uint64_t> ReadNumber(const std::string& text, std::size_t& pos) {
  const std::size_t start = pos;
  std::uint64_t value = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    const std::uint64_t digit = static_cast<std::uint64_t>(text[pos] - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
    ++pos;
  }
  if (pos == start) return std::nullopt;
  return value;
}

bool IsStrongETag(const std::string& etag) {
  return etag.size() >= 2 && etag.front() == '"' && etag.back() == '"';
}

}  // namespace

std::optional<ResumeValidator> ChooseResumeValidator(const std::string& etag,
                                                     const std::string& lastModified,
                                                     bool digestChecked) {
  if (IsStrongETag(etag)) return ResumeValidator{ResumeValidator::Header::kETag, etag};
  if (digestChecked && !lastModified.empty()) {
    return ResumeValidator{ResumeValidator::Header::kLastModified, lastModified};
  }
  return std::nullopt;
}

std::string ResumeHeaders(std::uint64_t kept, const ResumeValidator& validator) {
  return "Range: bytes=" + std::to_string(kept) + "-\r\nIf-Range: " + validator.value + "\r\n";
}

bool ContinuesTheFile(const PartialResponse& response, std::uint64_t kept, std::uint64_t total,
                      const ResumeValidator& validator) {
  if (kept >= total) return false;
  const std::string& range = response.contentRange;
  const std::string unit = "bytes ";
  if (range.compare(0, unit.size(), unit) != 0) return false;
  std::size_t pos = unit.size();
  const auto first = ReadNumber(range, pos);
  if (!first || pos >= range.size() || range[pos++] != '-') return false;
  const auto last = ReadNumber(range, pos);
  if (!last || pos >= range.size() || range[pos++] != '/') return false;
  const auto length = ReadNumber(range, pos);
  if (!length || pos != range.size()) return false;
  if (*first != kept || *last != total - 1 || *length != total) return false;
  if (response.contentLength && *response.contentLength != total - kept) return false;
  const std::string& repeated =
      validator.header == ResumeValidator::Header::kETag ? response.etag : response.lastModified;
  return repeated.empty() || repeated == validator.value;
}

}  // namespace update
