// What tests running under Wine need from their surroundings: the source tree,
// the tests' HTTP server and scratch folders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A Unix path as Wine sees it (drive Z: is the Unix root).
std::string ToWinePath(const std::string& unixPath);

// A file below the source tree, e.g. SourcePath("tests/data/x.toc").
std::string SourcePath(const std::string& relative);

// Base address of the tests' HTTP server, e.g. "http://127.0.0.1:34567".
std::string TestServerUrl();
// Base address of one of the tests' HTTPS servers, which serve the same files:
// "trusted" (a certificate for 127.0.0.1 from the root the prefix trusts),
// "other-name" (from that root, for another name) or "untrusted" (for
// 127.0.0.1 from a root nobody trusts).
std::string TestTlsServerUrl(const std::string& certificate);
// Base address of one of the servers of the same files on ports of their
// own, number 1 to 4, for the tests of a package's mirrors.
std::string TestMirrorServerUrl(int number);
// Puts a file where the server serves it as "/" + relative.
void ServeFile(const std::string& relative, const std::string& bytes);
// How many requests for exactly this path the server has answered so far.
int CountRequests(const std::string& path);
// Body bytes the server has sent in all for exactly this /flaky/ path.
long long BytesSent(const std::string& path);

std::string ReadFileBytes(const std::string& path);
// size bytes that do not compress, the same for the same seed, so a package
// stays as large as its content.
std::string NoiseBytes(std::size_t size, std::uint32_t seed);
bool WriteFileBytes(const std::string& path, const std::string& bytes);

// A folder of its own under the temporary folder, removed with everything in
// it when the object goes. Its path ends with a backslash.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Removes a folder and everything below it, read-only files included.
void RemoveTree(const std::string& folder);
// Creates a folder and the folders above it.
void CreateFolders(const std::string& folder);
