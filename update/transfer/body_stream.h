// One HTTP GET whose body is read on a thread of its own and handed over in
// batches, watched for stalls, the least rate, the deadline and cancel.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "update/transfer/retry.h"

namespace update {

// What the answer's head said.
struct ResponseHead {
  bool opened = false;
  std::string failure;  // why it did not open, for the log
  bool permanentFailure = false;
  unsigned status = 0;
  std::optional<std::uint32_t> length;
  std::string etag;
  std::string lastModified;
  std::string contentRange;
};

// kCancelled: the cancel flag rose or the deadline passed. kTooSlow: the
// body brought less than the least rate in a window.
enum class Wait { kReady, kStalled, kTooSlow, kCancelled };

// One GET whose body arrives in pieces; the consumer waits for each with the
// stall limit, the least rate, the deadline and the cancel flag in view.
class BodyStream {
 public:
  using Clock = std::chrono::steady_clock;
  // What the reading thread shares with the stream.
  struct Transfer;

  BodyStream(const RetryPolicy& retry, const std::atomic<bool>& cancel);
  ~BodyStream();
  BodyStream(const BodyStream&) = delete;
  BodyStream& operator=(const BodyStream&) = delete;

  bool Start(const std::string& url, const std::string& headers);

  Wait Head(ResponseHead& head);

  // Why the body broke off, for the log.
  std::string readFailure();

  // Takes the oldest batch that has arrived into piece, one at a time so that
  // each moves the progress. ended: the body is over (failed: it broke off)
  // and piece holds its last bytes.
  Wait Next(std::string& piece, bool& ended, bool& failed);

 private:
  // The bytes the body brought since a window began.
  struct RateWindow {
    Clock::time_point start;
    std::uint64_t bytes = 0;
  };

  // Whether the window that ends by now brought too little; a window that
  // brought enough makes way for the next.
  bool TooSlow(Clock::time_point now);

  template <typename Ready>
  Wait WaitFor(std::unique_lock<std::mutex>& lock, Ready ready);

  std::shared_ptr<Transfer> transfer_;
  std::chrono::milliseconds stallLimit_;
  LeastRate leastRate_;
  bool receiving_ = false;  // the head has arrived: the body's rate counts
  RateWindow window_;
  Clock::time_point deadline_;
  const std::atomic<bool>& cancel_;
};

// Texts for the log: a count of bytes ("10 of 20 bytes"), a stall, a body
// slower than the least rate.
std::string OfBytes(std::uint64_t received, std::uint64_t length);
std::string StalledText(std::chrono::milliseconds limit);
std::string TooSlowText(const LeastRate& rate);

// What a failed head means for the next attempt; what says why, for the log.
AttemptResult FailedHead(const ResponseHead& head, std::string& what);

}  // namespace update
