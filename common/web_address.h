// Web addresses checked before the shell puts them into the browser's
// command line: the change log's link targets come from the network, so an
// address must not be able to end that command line or add arguments to it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace common {

// Longer addresses are refused; browsers and servers commonly stop near 2 KB.
constexpr std::size_t kMaxWebAddressLength = 2048;

// An absolute http or https address in normal form: scheme and host in lower
// case, an empty port left out, a path of at least "/", and every byte of the
// path, query and fragment that may not stand in an address as it is
// percent-encoded. Its text holds printable ASCII only.
struct WebAddress {
  std::string scheme;    // "http" or "https"
  std::string host;      // a name, an IPv4 address or an IPv6 literal in brackets
  std::string port;      // decimal without leading zeros, or empty
  std::string path;      // starts with "/"
  std::string query;     // with its leading "?", or empty
  std::string fragment;  // with its leading "#", or empty

  std::string Text() const;
};

// Parses text (ASCII or UTF-8) as an absolute http or https address. Refused,
// with no result: another scheme; no host; credentials ("user@host"); a port
// that is not a number from 1 to 65535; a host that is not an ASCII name, an
// IPv4 address or an IPv6 literal; quotes, spaces, control characters or
// backslashes anywhere; a "%" not followed by two hex digits, or one that
// encodes a control character; a normal form longer than kMaxWebAddressLength.
std::optional<WebAddress> ParseWebAddress(const std::string& text);

// The same for a text in the ANSI code page, such as a change-log link: it is
// converted to UTF-8 first, so that non-ASCII text is encoded as a browser
// encodes it. Text that is not valid in the code page is refused.
std::optional<WebAddress> ParseAnsiWebAddress(const std::string& text);

}  // namespace common
