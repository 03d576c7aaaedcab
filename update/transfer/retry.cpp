#include "update/transfer/retry.h"

#include <algorithm>
#include <thread>

namespace update {

namespace {

constexpr std::chrono::milliseconds kCancelPoll{20};

}  // namespace

bool PauseUnlessCancelled(std::chrono::milliseconds pause, const std::atomic<bool>& cancel) {
  const auto end = std::chrono::steady_clock::now() + pause;
  for (;;) {
    if (cancel.load()) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= end) return false;
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(kCancelPoll, end - now));
  }
}

bool IsRetryableStatus(unsigned status) { return status >= 500 && status < 600; }

bool AnotherAttemptFollows(const AttemptNote& note) {
  return note.result == AttemptResult::kRetryable &&
         (note.switching || note.attempt < note.attempts);
}

std::string DescribeAttempt(const AttemptNote& note) {
  if (note.switching) {
    std::string line = "first attempt at address " + std::to_string(note.attempt) + " of " +
                       std::to_string(note.attempts) + ": " + note.what;
    if (note.result == AttemptResult::kRetryable) line += "; next address at once";
    if (note.result == AttemptResult::kFinal) line += "; giving up";
    return line;
  }
  std::string line = "attempt " + std::to_string(note.attempt) + " of " +
                     std::to_string(note.attempts) + ": " + note.what;
  if (AnotherAttemptFollows(note)) {
    line += "; next in " + std::to_string(note.pause.count()) + " ms";
  } else if (note.result == AttemptResult::kRetryable || note.result == AttemptResult::kFinal) {
    line += "; giving up";
  }
  return line;
}

AttemptResult RunAttempts(
    const RetryPolicy& policy, const std::atomic<bool>& cancel,
    const std::function<AttemptResult(int attempt, std::string& what)>& attempt,
    const std::function<void(const AttemptNote&)>& noted) {
  const int attempts = policy.attempts();
  const auto timeLeft = [&policy] {
    if (!policy.deadline) return std::chrono::milliseconds::max();
    return std::chrono::duration_cast<std::chrono::milliseconds>(*policy.deadline -
                                                                 std::chrono::steady_clock::now());
  };
  for (int number = 1;; ++number) {
    std::string what;
    AttemptResult result = cancel.load() ? AttemptResult::kCancelled : attempt(number, what);
    bool again = result == AttemptResult::kRetryable && number < attempts;
    auto pause = again ? policy.pauses[number - 1] : std::chrono::milliseconds(0);
    if (again && timeLeft() <= pause) {
      // The next attempt would begin with no time left for it.
      result = AttemptResult::kFinal;
      what += ", no time left to try again";
      again = false;
      pause = std::chrono::milliseconds(0);
    }
    if (result != AttemptResult::kCancelled && noted) {
      noted(AttemptNote{number, attempts, result, what, pause, {}, false});
    }
    if (!again) return result;
    if (PauseUnlessCancelled(pause, cancel)) return AttemptResult::kCancelled;
  }
}

}  // namespace update
