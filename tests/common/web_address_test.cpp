// Which targets reach the shell, and in which form. The shell puts the text
// into the browser's command line, so anything that could end or split it
// must be refused or encoded.
#include "common/web_address.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace common {
namespace {

// AsGiven expects the target back byte for byte, Normalised a different text for the same address,
// Refused no address at all.
enum class Result { AsGiven, Normalised, Refused };

struct AddressCase {
  std::string target;
  Result result;
  // Filled in for Normalised rows; the default lets the other rows leave it out.
  std::string normalised = {};
};

// gtest finds this overload by argument-dependent lookup and uses it to describe a failing case.
// Bytes outside 0x20 to 0x7E are shown as \x and two hex digits, and the text is cut after 80
// bytes, because one target is a megabyte long.
void PrintTo(const AddressCase& c, std::ostream* out) {
  *out << '"';
  for (const char ch : c.target.substr(0, 80)) {
    // Where char is signed, 0xE8 would be -24 and the shift by 4 would give the index -2; as an
    // unsigned byte it gives the digits E and 8.
    const auto byte = static_cast<unsigned char>(ch);
    if (byte < 0x20 || byte >= 0x7F) {
      *out << "\\x"
           << "0123456789ABCDEF"[byte >> 4] << "0123456789ABCDEF"[byte & 0xF];
    } else {
      *out << ch;
    }
  }
  *out << (c.target.size() > 80 ? "...\"" : "\"");
}

// Fills up with a's until head, filler and tail make totalLength bytes. totalLength must be at
// least the nine bytes of the head plus the tail, or the unsigned subtraction wraps to a huge
// count.
std::string Long(std::size_t totalLength, const std::string& tail = "") {
  const std::string head = "http://h/";
  return head + std::string(totalLength - head.size() - tail.size(), 'a') + tail;
}

// "说明" and "说" in UTF-8, and their percent-encoded forms.
const std::string kNotes = "\xE8\xAF\xB4\xE6\x98\x8E";
const std::string kNotesEncoded = "%E8%AF%B4%E6%98%8E";
// Three bytes that become nine once encoded, so a target ending in them grows by six; the rows at
// the length limit count on this.
const std::string kSay = "\xE8\xAF\xB4";

class ParseWebAddressTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(ParseWebAddressTest, GivesTheExpectedAddress) {
  const AddressCase& c = GetParam();
  const std::optional<WebAddress> address = ParseWebAddress(c.target);
  switch (c.result) {
    case Result::AsGiven:
      ASSERT_TRUE(address.has_value());
      EXPECT_EQ(address->Text(), c.target);
      break;
    case Result::Normalised:
      ASSERT_TRUE(address.has_value());
      EXPECT_EQ(address->Text(), c.normalised);
      // Guards the table: a row whose expected text equals its target belongs under AsGiven.
      EXPECT_NE(c.normalised, c.target);
      break;
    case Result::Refused:
      // The streamed message is evaluated only if the check fails, so an empty optional is not
      // dereferenced here.
      EXPECT_FALSE(address.has_value()) << address->Text();
      break;
  }
  // These rules hold for whatever was accepted, so they are checked apart from the text the row
  // expects.
  if (address) {
    EXPECT_LE(address->Text().size(), kMaxWebAddressLength);
    for (const char ch : address->Text()) {
      // Where char is signed, a byte from 0x80 up is negative and fails the first comparison;
      // where it is unsigned, it fails the second.
      EXPECT_TRUE(ch > 0x20 && ch < 0x7F && ch != '"' && ch != '\\') << address->Text();
    }
  }
}

// Existing escapes stay as written, so %e8 keeps its small letter and an encoded quote, %22,
// passes although a bare one does not. 65535 is the highest port. The IPv6 rows cover a shortened
// address, the full eight groups, which are not shortened, and an IPv4 tail. A host may contain an
// underscore and end in a dot. The last row is exactly as long as the limit allows.
INSTANTIATE_TEST_SUITE_P(
    AsGiven, ParseWebAddressTest,
    ::testing::Values(AddressCase{"http://bbs.example.cn/thread/1", Result::AsGiven},
                      AddressCase{"https://example.cn/", Result::AsGiven},
                      AddressCase{"http://127.0.0.1:18080/special/vadurizor/", Result::AsGiven},
                      AddressCase{"https://example.cn/search?q=a+b&page=2#top", Result::AsGiven},
                      AddressCase{"http://h/it's(1)*;=,!$~@:/x?y=/?@", Result::AsGiven},
                      AddressCase{"http://h/" + kNotesEncoded, Result::AsGiven},
                      AddressCase{"http://h/a%20b%22c%e8", Result::AsGiven},
                      AddressCase{"http://h:65535/", Result::AsGiven},
                      AddressCase{"http://[::1]:8080/x", Result::AsGiven},
                      AddressCase{"http://[2001:db8::7]/", Result::AsGiven},
                      AddressCase{"http://[2001:db8:0:0:0:0:0:1]/", Result::AsGiven},
                      AddressCase{"http://[::ffff:192.0.2.1]/", Result::AsGiven},
                      AddressCase{"http://[::]/", Result::AsGiven},
                      AddressCase{"http://my_host.example-1.cn./", Result::AsGiven},
                      AddressCase{Long(kMaxWebAddressLength), Result::AsGiven}));

// Scheme and host become lower case while the path keeps its case. Port 0443 loses its zero but
// stays, though 443 is the default for https; an empty port goes together with its colon. A
// missing path becomes a slash, also before a query or fragment. The first # starts the fragment,
// so a second one is encoded as %23. In the last row a target six bytes under the limit grows by
// six and just fits.
INSTANTIATE_TEST_SUITE_P(
    Normalised, ParseWebAddressTest,
    ::testing::Values(
        AddressCase{"HTTP://EXAMPLE.CN", Result::Normalised, "http://example.cn/"},
        AddressCase{"https://Example.CN:0443/Path", Result::Normalised,
                    "https://example.cn:443/Path"},
        AddressCase{"http://h:/x", Result::Normalised, "http://h/x"},
        AddressCase{"http://h?x=1", Result::Normalised, "http://h/?x=1"},
        AddressCase{"http://h#top", Result::Normalised, "http://h/#top"},
        AddressCase{"http://[2001:DB8::A]/", Result::Normalised, "http://[2001:db8::a]/"},
        AddressCase{"http://h/" + kNotes + "?q=" + kNotes + "#" + kNotes, Result::Normalised,
                    "http://h/" + kNotesEncoded + "?q=" + kNotesEncoded + "#" + kNotesEncoded},
        AddressCase{"http://h/a|b<c>{d}^`[e]", Result::Normalised,
                    "http://h/a%7Cb%3Cc%3E%7Bd%7D%5E%60%5Be%5D"},
        AddressCase{"http://h/#a#b", Result::Normalised, "http://h/#a%23b"},
        AddressCase{Long(kMaxWebAddressLength - 6, kSay), Result::Normalised,
                    Long(kMaxWebAddressLength, "%E8%AF%B4")}));

INSTANTIATE_TEST_SUITE_P(
    Refused, ParseWebAddressTest,
    ::testing::Values(
        // Characters that would end or split the browser's command line.
        AddressCase{"http://x\" --some-browser-flag", Result::Refused},
        AddressCase{"http://127.0.0.1/a\" \"--kiosk", Result::Refused},
        AddressCase{"http://h/a b", Result::Refused}, AddressCase{"http://h/a\tb", Result::Refused},
        AddressCase{"http://h/a\r\nb", Result::Refused},
        AddressCase{"http://h/a\nb", Result::Refused},
        AddressCase{"http://h/a\x7F", Result::Refused},
        AddressCase{std::string("http://h/a\0b", 12), Result::Refused},
        AddressCase{"http://h/a\\b", Result::Refused},
        AddressCase{"http://evil.cn\\@good.cn/", Result::Refused},
        // Encoded control characters and broken escapes.
        AddressCase{"http://h/a%00b", Result::Refused},
        AddressCase{"http://h/a?b=%0D%0A", Result::Refused},
        AddressCase{"http://h/#%1f", Result::Refused}, AddressCase{"http://h/%7F", Result::Refused},
        AddressCase{"http://h/a%", Result::Refused}, AddressCase{"http://h/a%4", Result::Refused},
        AddressCase{"http://h/a%zz", Result::Refused},
        // Credentials.
        AddressCase{"http://user@h/", Result::Refused},
        AddressCase{"http://user:pw@h/", Result::Refused},
        AddressCase{"http://good.cn@evil.cn/", Result::Refused},
        AddressCase{"http://[::1]@evil.cn/", Result::Refused},
        // No host, or not a host.
        AddressCase{"http://", Result::Refused}, AddressCase{"http:///path", Result::Refused},
        AddressCase{"http://:80/", Result::Refused}, AddressCase{"http://?q", Result::Refused},
        AddressCase{"http://#f", Result::Refused}, AddressCase{"http://./", Result::Refused},
        AddressCase{"http://" + kNotes + ".cn/", Result::Refused},
        AddressCase{"http://ex%41mple.cn/", Result::Refused},
        AddressCase{"http://a,b/", Result::Refused},
        // Ports.
        AddressCase{"http://h:0/", Result::Refused},
        AddressCase{"http://h:65536/", Result::Refused},
        AddressCase{"http://h:8a/", Result::Refused},
        AddressCase{"http://h:99999999999999999999/", Result::Refused},
        AddressCase{"http://h:80:81/", Result::Refused},
        // IPv6 literals that are not addresses.
        AddressCase{"http://[::1/", Result::Refused}, AddressCase{"http://::1/", Result::Refused},
        AddressCase{"http://[]/", Result::Refused},
        AddressCase{"http://[1:2:3:4:5:6:7]/", Result::Refused},
        AddressCase{"http://[1:2:3:4:5:6:7:8:9]/", Result::Refused},
        AddressCase{"http://[1::2::3]/", Result::Refused},
        AddressCase{"http://[::1:]/", Result::Refused},
        AddressCase{"http://[12345::]/", Result::Refused},
        AddressCase{"http://[::256.0.0.1]/", Result::Refused},
        AddressCase{"http://[fe80::1%25eth0]/", Result::Refused},
        AddressCase{"http://[v1.x]/", Result::Refused},
        AddressCase{"http://[::1]x/", Result::Refused},
        // Not a web address.
        AddressCase{"", Result::Refused}, AddressCase{"ftp://h/x", Result::Refused},
        AddressCase{"file:///C:/x.bat", Result::Refused},
        AddressCase{"javascript:alert(1)", Result::Refused},
        AddressCase{"C:\\Windows\\notepad.exe", Result::Refused},
        AddressCase{"calc.exe", Result::Refused},
        AddressCase{"\\\\server\\share\\run.exe", Result::Refused},
        AddressCase{" http://h/", Result::Refused}, AddressCase{"http:/h/", Result::Refused},
        AddressCase{"httpx://h/", Result::Refused},
        AddressCase{"mailto:a@example.cn", Result::Refused},
        // Too long, as given or once encoded.
        AddressCase{Long(kMaxWebAddressLength + 1), Result::Refused},
        AddressCase{Long(kMaxWebAddressLength - 5, kSay), Result::Refused},
        AddressCase{Long(1 << 20), Result::Refused}));

// Change-log links are in the ANSI code page (936 on the test system): their
// non-ASCII text is encoded as UTF-8, as a browser encodes what it is given.
class ParseAnsiWebAddressTest : public ::testing::TestWithParam<AddressCase> {};

// Conversion has to come before the check: as raw bytes 81 5C contains a backslash, which would be
// refused, but as one character it becomes E4 B9 97 and is encoded.
TEST_P(ParseAnsiWebAddressTest, ConvertsThenChecks) {
  const AddressCase& c = GetParam();
  const std::optional<WebAddress> address = ParseAnsiWebAddress(c.target);
  if (c.result == Result::Refused) {
    EXPECT_FALSE(address.has_value()) << address->Text();
  } else {
    ASSERT_TRUE(address.has_value());
    EXPECT_EQ(address->Text(), c.result == Result::AsGiven ? c.target : c.normalised);
  }
}

// The GBK pairs CB B5 and C3 F7 turn into six UTF-8 bytes, hence the same escapes as in
// kNotesEncoded. A lead byte 81 at the end has no second byte, and the whole target is refused
// instead of getting a replacement character. In the row with the flag, B5 completes its pair, so
// the quote after it is a character of its own and is refused. A host must be ASCII here as well.
INSTANTIATE_TEST_SUITE_P(
    Gbk, ParseAnsiWebAddressTest,
    ::testing::Values(AddressCase{"http://127.0.0.1:9/notes?a=1#b", Result::AsGiven},
                      // 说明 in GBK.
                      AddressCase{"http://h/\xCB\xB5\xC3\xF7?q=\xCB\xB5", Result::Normalised,
                                  "http://h/" + kNotesEncoded + "?q=%E8%AF%B4"},
                      // 乗 is 81 5C in GBK: its second byte is no backslash.
                      AddressCase{"http://h/\x81\x5C", Result::Normalised, "http://h/%E4%B9%97"},
                      AddressCase{"http://h/\x81", Result::Refused},
                      AddressCase{"http://h/\xCB\xB5\" --flag", Result::Refused},
                      AddressCase{"http://\xCB\xB5\xC3\xF7.cn/", Result::Refused},
                      AddressCase{"", Result::Refused}));

}  // namespace
}  // namespace common
