// SHA-256 of byte strings and files, for checking a downloaded package and a
// signed manifest. The hashing is OpenSSL's libcrypto, which uses the CPU's
// SHA extensions where they exist.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace update {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Update(const void* data, std::size_t size);
  // The 32 digest bytes. The object is spent: a second call gives nothing.
  std::string FinishBytes();
  // The digest as 64 lower-case hexadecimal digits, spending the object; empty
  // from a spent one, which matches no expected digest.
  std::string FinishHex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

std::string Sha256Hex(const std::string& bytes);
// The digest of a file's bytes, read piece by piece; nothing when it cannot be
// read or hashed.
std::optional<std::string> Sha256HexOfFile(const std::string& path);
// True when the text is 64 hexadecimal digits, in either letter case.
bool IsSha256Hex(const std::string& text);
// True when the two digests are the same, ignoring letter case.
bool SameSha256Hex(const std::string& a, const std::string& b);

}  // namespace update
