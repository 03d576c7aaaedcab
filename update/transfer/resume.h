// When a broken download may go on from the bytes it kept, so that two
// different files are never glued together.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace update {

// What names the version of the file a resume goes on with: a header's value,
// and which header it came from. A later answer is held to that same header,
// whatever its value looks like.
struct ResumeValidator {
  enum class Header { kETag, kLastModified };
  Header header;
  std::string value;

  bool operator==(const ResumeValidator& other) const {
    return header == other.header && value == other.value;
  }
};

// The validator to send in If-Range when resuming a response with these
// headers: a strong ETag; or, when the finished file's digest is checked
// anyway, Last-Modified. Nothing (the download starts over) otherwise: a weak
// ETag may not validate a range, and a date alone is too coarse to trust.
std::optional<ResumeValidator> ChooseResumeValidator(const std::string& etag,
                                                     const std::string& lastModified,
                                                     bool digestChecked);

// The request headers that ask for the rest of the file after kept bytes,
// only if it is still the file that validator names.
std::string ResumeHeaders(std::uint64_t kept, const ResumeValidator& validator);

// The response headers of a 206 answer to ResumeHeaders.
struct PartialResponse {
  std::string contentRange;
  std::string etag;
  std::string lastModified;
  std::optional<std::uint64_t> contentLength;
};

// True when the 206 carries exactly the rest of the same file: a Content-Range
// "bytes kept-(total-1)/total", a length that agrees, and the validator's
// header unchanged where the response repeats it.
bool ContinuesTheFile(const PartialResponse& response, std::uint64_t kept, std::uint64_t total,
                      const ResumeValidator& validator);

}  // namespace update
