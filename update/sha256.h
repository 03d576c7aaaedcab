// SHA-256 of byte strings and files, for checking a downloaded package.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace update {

class Sha256 {
 public:
  Sha256();
  void Update(const void* data, std::size_t size);
  // The digest as 64 lower-case hexadecimal digits; the object is spent.
  std::string FinishHex();

 private:
  void Compress(const std::uint8_t* block);

  std::array<std::uint32_t, 8> state_;
  std::array<std::uint8_t, 64> block_{};
  std::size_t blockUsed_ = 0;
  std::uint64_t totalBytes_ = 0;
};

std::string Sha256Hex(const std::string& bytes);
// The digest of a file's bytes, read piece by piece; nothing when it cannot be read.
std::optional<std::string> Sha256HexOfFile(const std::string& path);
// True when the text is 64 hexadecimal digits, in either letter case.
bool IsSha256Hex(const std::string& text);
// True when the two digests are the same, ignoring letter case.
bool SameSha256Hex(const std::string& a, const std::string& b);

}  // namespace update
