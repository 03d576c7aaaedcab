// Bounded retries with growing pauses, for fetches over an unsteady network.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace update {

// An attempt that receives nothing for this long has failed, so a silent
// server never keeps the updater waiting.
inline constexpr std::chrono::seconds kStallLimit{30};

// A body that brings fewer bytes than this in any such window has failed like
// a stalled one, so a server that trickles a byte now and then cannot hold a
// download for ever: about 1 KiB/s, far below the slowest line that still
// plays the game.
struct LeastRate {
  std::uint64_t bytes;
  std::chrono::milliseconds window;
};
inline constexpr LeastRate kLeastRate{32 * 1024, std::chrono::seconds(30)};

// With several addresses of one file, the first attempt at each is held to
// this rate, 64 KiB/s over 10 s, and one that falls below it, or brings
// nothing for a window, moves on to the next address, keeping its bytes. A
// good line here brings many times that, and a mirror that throttles brings
// a few KiB/s; 10 s outlasts a slow start on a distant server and is short
// enough that trying every address costs the player little.
inline constexpr LeastRate kSwitchRate{640 * 1024, std::chrono::seconds(10)};

// How long to wait before each further attempt: four attempts in all.
inline const std::vector<std::chrono::milliseconds> kRetryPauses{
    std::chrono::seconds(1), std::chrono::seconds(2), std::chrono::seconds(4)};

struct RetryPolicy {
  std::vector<std::chrono::milliseconds> pauses = kRetryPauses;
  std::chrono::milliseconds stallLimit = kStallLimit;
  LeastRate leastRate = kLeastRate;
  LeastRate switchRate = kSwitchRate;
  // When set, the whole fetch is over by then, however the server answers: no
  // attempt starts, no wait for the server and no pause lasts past it.
  std::optional<std::chrono::steady_clock::time_point> deadline;

  int attempts() const { return static_cast<int>(pauses.size()) + 1; }
};

enum class AttemptResult {
  kDone,
  kRetryable,  // refused, reset, cut short, stalled, 5xx
  kFinal,      // another failure that a second try would only repeat (4xx, a disk error)
  kCancelled,
};

// What one attempt came to, for the log and the status line.
struct AttemptNote {
  int attempt;   // from 1
  int attempts;  // in all
  AttemptResult result;
  std::string what;                 // how the attempt went
  std::chrono::milliseconds pause;  // before the next attempt, when there is one
  // The address the attempt asked.
  std::string address;
  // The first attempt at one of a file's several addresses, held to the
  // switch rate: attempt and attempts count addresses, and when it is
  // retryable the next attempt goes to another address at once.
  bool switching = false;
};

// A status worth asking again for: the server's own trouble (5xx).
bool IsRetryableStatus(unsigned status);

// Another attempt follows the one noted: the player is told of a retry.
bool AnotherAttemptFollows(const AttemptNote& note);

// The log line for a note, e.g. "attempt 1 of 4: body cut at 512 of 2048
// bytes; next in 1000 ms".
std::string DescribeAttempt(const AttemptNote& note);

// Waits the pause out; true when it ended early because cancel rose.
bool PauseUnlessCancelled(std::chrono::milliseconds pause, const std::atomic<bool>& cancel);

// Runs attempt(number) until it is done, fails for good, is cancelled, or the
// attempts or the policy's time are spent, pausing between attempts; a pause
// ends early when cancel rises. Each attempt fills in what; noted hears every attempt's end.
AttemptResult RunAttempts(
    const RetryPolicy& policy, const std::atomic<bool>& cancel,
    const std::function<AttemptResult(int attempt, std::string& what)>& attempt,
    const std::function<void(const AttemptNote&)>& noted);

}  // namespace update
