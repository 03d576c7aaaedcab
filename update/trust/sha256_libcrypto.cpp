#include "update/trust/sha256.h"

// The low-level calls stay in OpenSSL 3 for compatibility; they reach the same
// CPU-specific code as the EVP interface without its provider machinery.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include <cstdio>

#include "common/unique_handle.h"

namespace update {

struct Sha256::State {
  SHA256_CTX context;
  // A finished hash gives no further digest.
  bool spent = false;
};

Sha256::Sha256() : state_(std::make_unique<State>()) { SHA256_Init(&state_->context); }

Sha256::~Sha256() = default;

void Sha256::Update(const void* data, std::size_t size) {
  if (!state_->spent) SHA256_Update(&state_->context, data, size);
}

std::string Sha256::FinishBytes() {
  if (state_->spent) return {};
  state_->spent = true;
  std::string digest(SHA256_DIGEST_LENGTH, '\0');
  SHA256_Final(reinterpret_cast<unsigned char*>(digest.data()), &state_->context);
  return digest;
}

std::string Sha256::FinishHex() {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char byte : FinishBytes()) {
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
  if (std::ferror(file.get())) return std::nullopt;
  return hash.FinishHex();
}

}  // namespace update
