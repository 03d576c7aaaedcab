#include "update/trust/manifest_signature.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "update/trust/ecdsa_p256.h"

namespace update {
namespace {

std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

// RFC 6979, A.2.5: the P-256 key and its SHA-256 signature of "sample".
const std::string kRfcKeyHex =
    "60FED4BA255A9D31C961EB74C6356D68C049B8923B61FA6CE669622E60F29FB6"
    "7903FE1008B8BC99A41AE9E95628BC64F2F1B20C2D7E9F5177A3C294D4462299";
const std::string kRfcSignatureHex =
    "EFD48B2AACB6A8FD1140DD9CD45E81D69D2C877B56AAF991C34D0EA84EAF3716"
    "F7CB1C942D657C41D436C7A1B6E29F65F3E900DBB9AFF4064DC4AB2F843ACDA8";
const std::string kRfcKey = FromHex(kRfcKeyHex);
const std::string kRfcSignature = FromHex(kRfcSignatureHex);

std::string FlipBit(std::string bytes, std::size_t bit) {
  bytes[bit / 8] = static_cast<char>(bytes[bit / 8] ^ (1 << (bit % 8)));
  return bytes;
}

TEST(VerifyEcdsaP256Sha256, AcceptsThePublishedTestVector) {
  EXPECT_TRUE(VerifyEcdsaP256Sha256(kRfcKey, "sample", kRfcSignature));
}

TEST(VerifyEcdsaP256Sha256, RefusesAnyFlippedBit) {
  for (std::size_t bit : {0u, 7u, 255u, 256u, 511u}) {
    EXPECT_FALSE(VerifyEcdsaP256Sha256(kRfcKey, "sample", FlipBit(kRfcSignature, bit)))
        << "signature bit " << bit;
  }
  EXPECT_FALSE(VerifyEcdsaP256Sha256(kRfcKey, FlipBit("sample", 3), kRfcSignature));
  EXPECT_FALSE(VerifyEcdsaP256Sha256(kRfcKey, "sample ", kRfcSignature));
  // A changed coordinate is no point of the curve: the import itself fails.
  EXPECT_FALSE(VerifyEcdsaP256Sha256(FlipBit(kRfcKey, 0), "sample", kRfcSignature));
}

TEST(VerifyEcdsaP256Sha256, RefusesOtherSizesAndSwappedHalves) {
  EXPECT_FALSE(VerifyEcdsaP256Sha256(kRfcKey, "sample", kRfcSignature.substr(0, 63)));
  EXPECT_FALSE(VerifyEcdsaP256Sha256(kRfcKey, "sample", kRfcSignature + '\0'));
  EXPECT_FALSE(VerifyEcdsaP256Sha256(kRfcKey, "sample", ""));
  EXPECT_FALSE(VerifyEcdsaP256Sha256(kRfcKey.substr(1), "sample", kRfcSignature));
  EXPECT_FALSE(VerifyEcdsaP256Sha256(kRfcKey, "sample",
                                     kRfcSignature.substr(32) + kRfcSignature.substr(0, 32)));
}

TEST(ParsePublisherKey, ReadsTheUncompressedPointInEitherCase) {
  EXPECT_EQ(ParsePublisherKey("04" + kRfcKeyHex), kRfcKey);
  std::string lower = "04" + kRfcKeyHex;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(ParsePublisherKey(lower), kRfcKey);
}

TEST(ParsePublisherKey, RefusesWhatIsNoUncompressedPoint) {
  const std::string cases[] = {
      "",
      kRfcKeyHex,                               // no 04 tag
      "02" + kRfcKeyHex,                        // another tag
      "04" + kRfcKeyHex.substr(1),              // one digit short
      "04" + kRfcKeyHex + "0",                  // one digit more
      "04" + kRfcKeyHex.substr(0, 127) + "g",   // not hexadecimal
      "04" + kRfcKeyHex.substr(0, 126) + " 0",  // a space
  };
  for (const std::string& text : cases) EXPECT_FALSE(ParsePublisherKey(text)) << text;
}

TEST(CheckManifestSignature, NamesTheReason) {
  const std::string key = "04" + kRfcKeyHex;
  EXPECT_EQ(CheckManifestSignature("sample", kRfcSignature, key), ManifestTrust::kTrusted);
  EXPECT_EQ(CheckManifestSignature("sample", "", key), ManifestTrust::kNoSignature);
  EXPECT_EQ(CheckManifestSignature("sample", kRfcSignature.substr(1), key),
            ManifestTrust::kMalformedSignature);
  EXPECT_EQ(CheckManifestSignature("samplE", kRfcSignature, key), ManifestTrust::kWrongSignature);
  EXPECT_EQ(CheckManifestSignature("sample", kRfcSignature, kRfcKeyHex),
            ManifestTrust::kUnusableKey);
}

// A second P-256 key: the public point of the private key 1 (the curve's
// generator), which signs nothing here.
const std::string kGeneratorKeyHex =
    "046B17D1F2E12C4247F8BCE6E563A440F277037D812DEB33A0F4A13945D898C296"
    "4FE342E2FE1A7F9B8EE7EB4A7C0F9E162BCE33576B315ECECBB6406837BF51F5";

TEST(ParsePublisherKeys, ReadsOneKeyOrTwoSeparatedByAComma) {
  EXPECT_EQ(ParsePublisherKeys("04" + kRfcKeyHex), std::vector<std::string>{kRfcKey});
  const auto both = ParsePublisherKeys("04" + kRfcKeyHex + "," + kGeneratorKeyHex);
  ASSERT_TRUE(both.has_value());
  ASSERT_EQ(both->size(), 2u);
  EXPECT_EQ((*both)[0], kRfcKey);
  EXPECT_EQ((*both)[1], *ParsePublisherKey(kGeneratorKeyHex));
}

TEST(ParsePublisherKeys, RefusesASettingWithAnyPartThatIsNoKey) {
  const std::string key = "04" + kRfcKeyHex;
  for (const std::string& setting :
       {std::string(), key + ",", "," + key, key + ",," + kGeneratorKeyHex,
        key + ", " + kGeneratorKeyHex, key + "," + kRfcKeyHex}) {
    EXPECT_FALSE(ParsePublisherKeys(setting)) << setting;
  }
}

// The publisher moves to the next key: a build that carries both takes a
// signature by either; one that carries only the other key takes neither.
TEST(CheckManifestSignature, ASignatureByEitherKeyCounts) {
  const std::string signer = "04" + kRfcKeyHex;
  EXPECT_EQ(CheckManifestSignature("sample", kRfcSignature, signer + "," + kGeneratorKeyHex),
            ManifestTrust::kTrusted);
  EXPECT_EQ(CheckManifestSignature("sample", kRfcSignature, kGeneratorKeyHex + "," + signer),
            ManifestTrust::kTrusted);
  EXPECT_EQ(CheckManifestSignature("sample", kRfcSignature, kGeneratorKeyHex),
            ManifestTrust::kWrongSignature);
  EXPECT_EQ(CheckManifestSignature("samplE", kRfcSignature, signer + "," + kGeneratorKeyHex),
            ManifestTrust::kWrongSignature);
  EXPECT_EQ(CheckManifestSignature("sample", kRfcSignature, signer + ",04"),
            ManifestTrust::kUnusableKey);
}

}  // namespace
}  // namespace update
