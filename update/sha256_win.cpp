/*
 * Computes SHA-256 through Windows CNG, over memory or a whole file. The constructor opens the
 * algorithm and a hash object, Update feeds it, and one Finish call ends it. A failure at any of
 * these steps sets a flag that later steps heed, so callers learn of it only from an empty digest.
 */
#include <cstdio>

#include "common/delay_load_win.h"
#include "common/unique_handle.h"
#include "update/cng_handles_win.h"
#include "update/sha256.h"

namespace update {

namespace {

constexpr ULONG kDigestSize = 32;

}  // namespace

struct Sha256::State {
  // Declared before the hash so that it is destroyed after it.
  UniqueCngAlgorithm algorithm;
  UniqueCngHash hash;
  // Once a call failed, the digest can only be wrong: none is given.
  bool failed = false;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (!delay_load::Bind(bcrypt_imports) || !CngSucceeded(::BCryptOpenAlgorithmProvider(
                                               &algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
    state_->failed = true;
    return;
  }
  state_->algorithm.reset(algorithm);
  BCRYPT_HASH_HANDLE hash = nullptr;
  // BCryptHash, the one-call form, needs Windows 10.
  if (!CngSucceeded(::BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0))) {
    state_->failed = true;
    return;
  }
  state_->hash.reset(hash);
}

Sha256::~Sha256() = default;

void Sha256::Update(const void* data, std::size_t size) {
  auto* bytes = static_cast<PUCHAR>(const_cast<void*>(data));
  while (!state_->failed && size > 0) {
    // CNG takes a 32-bit length: 2.5 GiB goes in as 1, 1 and 0.5 GiB.
    const ULONG piece = size > 0x40000000u ? 0x40000000u : static_cast<ULONG>(size);
    state_->failed = !CngSucceeded(::BCryptHashData(state_->hash.get(), bytes, piece, 0));
    bytes += piece;
    size -= piece;
  }
}

std::string Sha256::FinishBytes() {
  std::string digest(kDigestSize, '\0');
  if (state_->failed ||
      !CngSucceeded(::BCryptFinishHash(state_->hash.get(), reinterpret_cast<PUCHAR>(digest.data()),
                                       kDigestSize, 0))) {
    digest.clear();
  }
  // The hash object is spent: later updates are ignored and a second finish gives an empty digest.
  state_->failed = true;
  return digest;
}

std::string Sha256::FinishHex() {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char byte : FinishBytes()) {
    // High half first: 0xAF becomes "af".
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0xF];
  }
  return hex;
}

std::string Sha256Hex(const std::string& bytes) {
  Sha256 hash;
  hash.Update(bytes.data(), bytes.size());
  return hash.FinishHex();
}

std::optional<std::string> Sha256HexOfFile(const std::string& path) {
  UniqueCFile file(std::fopen(path.c_str(), "rb"));
  if (!file) return std::nullopt;
  Sha256 hash;
  char buffer[64 * 1024];
  for (;;) {
    const std::size_t read = std::fread(buffer, 1, sizeof buffer, file.get());
    hash.Update(buffer, read);
    if (read < sizeof buffer) break;
  }
  // A short read ends the loop on an error as well as at the end; without this check a partly read
  // file would get a digest.
  if (std::ferror(file.get())) return std::nullopt;
  std::string digest = hash.FinishHex();
  if (digest.empty()) return std::nullopt;
  return digest;
}

}  // namespace update
