/*
 * Turns a text into a checked http or https address in normal form, or into nothing. The parser
 * first refuses forbidden bytes anywhere, then cuts the text into scheme, authority, path, query
 * and fragment. The authority must pass strict host and port checks, while the other parts are
 * percent-encoded where needed. The length is checked last, on the rebuilt text, because encoding
 * can make it longer.
 */
#include "common/web_address.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace common {

namespace {

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsAlpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsHexDigit(unsigned char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
int HexValue(unsigned char c) {
  if (IsDigit(c)) return c - '0';
  // Setting bit 0x20 folds upper case onto lower: "F" (0x46) becomes "f" (0x66), giving 15. The
  // caller must have checked that the byte is a hex digit.
  return (c | 0x20) - 'a' + 10;
}
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c; }

std::string Lowered(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) c = Lower(c);
  return lowered;
}

// Bytes that may appear in no form: they end or split a command line, or a
// browser reads them differently (a backslash as "/").
bool IsForbidden(unsigned char c) { return c <= 0x20 || c == 0x7F || c == '"' || c == '\\'; }

// Characters a path, query or fragment carries as they stand.
bool IsPlain(unsigned char c) {
  // The null test comes first because strchr would find the list's own terminator. "%", "#", "["
  // and non-ASCII bytes are not in the list.
  return IsAlpha(c) || IsDigit(c) || (c != '\0' && std::strchr("-._~!$&'()*+,;=:@/?", c));
}

bool IsIpv4Address(std::string_view text) {
  int parts = 0;
  std::size_t start = 0;
  while (true) {
    // With no further dot, find gives npos and min turns it into the text's end, so the last part
    // is handled like the others.
    const std::size_t end = std::min(text.find('.', start), text.size());
    const std::string_view part = text.substr(start, end - start);
    // At most three digits keep value at 999 or less. Leading zeros are refused because some
    // readers take them as octal: "010" could mean 8.
    if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0')) return false;
    int value = 0;
    for (const char c : part) {
      if (!IsDigit(c)) return false;
      value = value * 10 + (c - '0');
    }
    if (value > 255) return false;
    ++parts;
    if (end == text.size()) break;
    start = end + 1;
  }
  return parts == 4;
}

// Eight groups of up to four hex digits, one "::" for a run of zero groups,
// the last two groups possibly written as an IPv4 address. Zone ids and
// future address forms are not accepted.
bool IsIpv6Address(std::string_view text) {
  int groups = 0;
  bool compressed = false;
  std::size_t i = 0;
  if (text.substr(0, 2) == "::") {
    compressed = true;
    i = 2;
  }
  while (i < text.size()) {
    const std::size_t end = std::min(text.find(':', i), text.size());
    const std::string_view group = text.substr(i, end - i);
    if (end == text.size() && group.find('.') != std::string_view::npos) {
      if (!IsIpv4Address(group)) return false;
      groups += 2;
      break;
    }
    if (group.empty() || group.size() > 4) return false;
    for (const char c : group) {
      if (!IsHexDigit(c)) return false;
    }
    ++groups;
    if (end == text.size()) break;
    // A second colon right after the first is the "::" run, allowed once. For "1::2" the index
    // moves from the colon at 1 to the "2" at 3.
    if (end + 1 < text.size() && text[end + 1] == ':') {
      if (compressed) return false;
      compressed = true;
      i = end + 2;
    } else {
      i = end + 1;
      // A single colon at the end has no group after it: "1:" is refused, while "1::" took the
      // branch above.
      if (i == text.size()) return false;
    }
  }
  // "::" must stand for at least one group, so at most seven may be written out; without it all
  // eight are needed.
  return compressed ? groups < 8 : groups == 8;
}

// A registered name or IPv4 address: ASCII letters, digits, "-", "." and "_".
// Percent-encoded and non-ASCII names are not accepted.
bool IsHostName(std::string_view text) {
  bool hasLetterOrDigit = false;
  for (const char c : text) {
    if (IsAlpha(c) || IsDigit(c)) {
      hasLetterOrDigit = true;
    } else if (c != '-' && c != '.' && c != '_') {
      return false;
    }
  }
  return hasLetterOrDigit;
}

// An empty text is a valid result, the port left out; nullopt means refused. "0080" becomes "80".
std::optional<std::string> NormalPort(std::string_view text) {
  if (text.empty()) return std::string();
  long value = 0;
  for (const char c : text) {
    if (!IsDigit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
    // Checked after each digit, so a long run of digits is refused before value can overflow.
    if (value > 65535) return std::nullopt;
  }
  if (value == 0) return std::nullopt;
  return std::to_string(value);
}

bool ParseAuthority(std::string_view authority, WebAddress& address) {
  if (authority.find('@') != std::string_view::npos) return false;
  std::string_view rest;
  if (!authority.empty() && authority[0] == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos || !IsIpv6Address(authority.substr(1, close - 1))) {
      return false;
    }
    // The brackets stay part of the host, so that Text() can put ":" and the port after it without
    // ambiguity.
    address.host = Lowered(authority.substr(0, close + 1));
    rest = authority.substr(close + 1);
  } else {
    const std::size_t colon = std::min(authority.find(':'), authority.size());
    if (!IsHostName(authority.substr(0, colon))) return false;
    address.host = Lowered(authority.substr(0, colon));
    rest = authority.substr(colon);
  }
  if (rest.empty()) return true;
  // After an IPv6 literal only a port may follow: "[::1]x" is refused here.
  if (rest[0] != ':') return false;
  const std::optional<std::string> port = NormalPort(rest.substr(1));
  if (!port) return false;
  address.port = *port;
  return true;
}

// Appends a path, query or fragment, percent-encoding what may not stand as
// it is. "#" is encoded too: only the fragment can hold one, after its first.
bool AppendEncoded(std::string_view part, std::string& out) {
  static const char kHex[] = "0123456789ABCDEF";
  for (std::size_t i = 0; i < part.size(); ++i) {
    const unsigned char c = part[i];
    if (c == '%') {
      // Both digits must lie inside this part, so "%4" at its end is refused.
      if (i + 2 >= part.size() || !IsHexDigit(part[i + 1]) || !IsHexDigit(part[i + 2])) {
        return false;
      }
      const int encoded = HexValue(part[i + 1]) * 16 + HexValue(part[i + 2]);
      if (encoded < 0x20 || encoded == 0x7F) return false;
      // An existing escape is copied as written; encoding its "%" again would change "%20" into
      // "%2520".
      out.append(part.substr(i, 3));
      i += 2;
    } else if (IsPlain(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // High half first: the byte 0xE6 gives "E" (14) and "6", so "%E6".
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return true;
}

}  // namespace

std::string WebAddress::Text() const {
  std::string text = scheme + "://" + host;
  if (!port.empty()) text += ":" + port;
  return text + path + query + fragment;
}

std::optional<WebAddress> ParseWebAddress(const std::string& text) {
  for (const char c : text) {
    if (IsForbidden(c)) return std::nullopt;
  }
  const std::size_t schemeEnd = text.find("://");
  if (schemeEnd == std::string::npos) return std::nullopt;
  WebAddress address;
  address.scheme = Lowered(std::string_view(text).substr(0, schemeEnd));
  if (address.scheme != "http" && address.scheme != "https") return std::nullopt;

  const std::string_view rest = std::string_view(text).substr(schemeEnd + 3);
  const std::size_t authorityEnd = std::min(rest.find_first_of("/?#"), rest.size());
  if (!ParseAuthority(rest.substr(0, authorityEnd), address)) return std::nullopt;

  const std::size_t fragmentStart = std::min(rest.find('#', authorityEnd), rest.size());
  const std::size_t queryStart = std::min(rest.find('?', authorityEnd), fragmentStart);
  const std::string_view path = rest.substr(authorityEnd, queryStart - authorityEnd);
  const std::string_view query = rest.substr(queryStart, fragmentStart - queryStart);
  if (path.empty()) address.path = "/";
  if (!AppendEncoded(path, address.path) || !AppendEncoded(query, address.query)) {
    return std::nullopt;
  }
  if (fragmentStart < rest.size()) {
    // Added by hand because AppendEncoded would turn it into "%23"; the query's "?" passes through
    // unchanged.
    address.fragment = "#";
    if (!AppendEncoded(rest.substr(fragmentStart + 1), address.fragment)) return std::nullopt;
  }
  if (address.Text().size() > kMaxWebAddressLength) return std::nullopt;
  return address;
}

}  // namespace common
