// The SHA-256 of a file taken on a thread of its own while another thread
// writes it. Hashing then holds up neither the writing nor what follows it
// until the digest is needed, on CPUs without SHA extensions too. The
// thread reads back what the writer says it has written, so memory stays flat
// however far behind the hashing falls.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace update {

class Sha256WhileWritten {
 public:
  Sha256WhileWritten() = default;
  ~Sha256WhileWritten();
  Sha256WhileWritten(const Sha256WhileWritten&) = delete;
  Sha256WhileWritten& operator=(const Sha256WhileWritten&) = delete;

  // Starts over on the file at path, which the writer has just made empty and
  // writes without a buffer of its own, so that every byte it counts in
  // Written can be read back.
  void Restart(const std::string& path);
  // The file now holds size bytes from its start.
  void Written(std::uint64_t size);
  // The file is whole: the digest covers what was written so far.
  void Complete();
  // Ends the hashing and lets go of the file; no digest follows.
  void Stop();
  // The digest of the whole file as 64 lower-case hexadecimal digits, waited
  // for; empty when the file could not be read back or hashed, or the hashing
  // was stopped; nothing when cancel was raised first. The file is let go of
  // by then.
  std::optional<std::string> Wait(const std::atomic<bool>& cancel);

 private:
  void Hash(std::FILE* file);
  void Publish(std::string digest);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t written_ = 0;
  bool complete_ = false;
  bool stopping_ = false;
  bool done_ = true;
  std::string digest_;
  std::thread thread_;
};

}  // namespace update
