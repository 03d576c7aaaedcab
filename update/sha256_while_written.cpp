#include "update/sha256_while_written.h"

#include <share.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <system_error>
#include <vector>

#include "common/unique_handle.h"
#include "update/sha256.h"

namespace update {

namespace {

// Read back in pieces of this size: large enough that Wine's per-call cost
// does not count, small enough that a stop is heard within milliseconds.
constexpr std::size_t kPiece = 64 * 1024;
constexpr auto kCancelPoll = std::chrono::milliseconds(20);

}  // namespace

Sha256WhileWritten::~Sha256WhileWritten() { Stop(); }

void Sha256WhileWritten::Restart(const std::string& path) {
  Stop();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    written_ = 0;
    complete_ = false;
    stopping_ = false;
    done_ = false;
    digest_.clear();
  }
  // The writer keeps other writers out but lets readers in.
  UniqueCFile file(_fsopen(path.c_str(), "rb", _SH_DENYNO));
  if (!file) return Publish({});
  // Nothing is read ahead of what the writer has counted.
  std::setvbuf(file.get(), nullptr, _IONBF, 0);
  try {
    thread_ = std::thread(&Sha256WhileWritten::Hash, this, file.get());
    file.release();
  } catch (const std::system_error&) {
    file.reset();
    Publish({});
  }
}

void Sha256WhileWritten::Written(std::uint64_t size) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    written_ = size;
  }
  changed_.notify_all();
}

void Sha256WhileWritten::Complete() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    complete_ = true;
  }
  changed_.notify_all();
}

void Sha256WhileWritten::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  digest_.clear();
  done_ = true;
}

std::optional<std::string> Sha256WhileWritten::Wait(const std::atomic<bool>& cancel) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!done_) {
      if (cancel.load()) return std::nullopt;
      changed_.wait_for(lock, kCancelPoll);
    }
  }
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  return digest_;
}

void Sha256WhileWritten::Hash(std::FILE* opened) {
  UniqueCFile file(opened);
  Sha256 hash;
  std::vector<char> buffer(kPiece);
  std::uint64_t hashed = 0;
  for (;;) {
    std::size_t piece = 0;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return stopping_ || written_ > hashed || complete_; });
      if (stopping_) return;
      if (written_ == hashed) break;
      piece = static_cast<std::size_t>(std::min<std::uint64_t>(written_ - hashed, kPiece));
    }
    if (std::fread(buffer.data(), 1, piece, file.get()) != piece) {
      file.reset();
      return Publish({});
    }
    hash.Update(buffer.data(), piece);
    hashed += piece;
  }
  // Let go of the file before the digest is out: the waiter may delete it.
  file.reset();
  Publish(hash.FinishHex());
}

void Sha256WhileWritten::Publish(std::string digest) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    digest_ = std::move(digest);
    done_ = true;
  }
  changed_.notify_all();
}

}  // namespace update
