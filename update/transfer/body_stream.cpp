#include "update/transfer/body_stream.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <system_error>
#include <thread>
#include <vector>

#include "update/transfer/http_request.h"

namespace update {

using namespace std::chrono_literals;
using Clock = BodyStream::Clock;

// One request shared between the thread that reads the network and the
// consumer's thread. The reader runs on a thread of its own because a blocked
// WinINet read cannot always be interrupted (closing its handles does not end
// it everywhere): a consumer that gives up leaves at once, and the reader ends
// by itself whenever its read returns.
struct BodyStream::Transfer {
  std::mutex mutex;
  std::condition_variable changed;
  bool headArrived = false;
  ResponseHead head;
  // Batches handed over and not yet taken, oldest first.
  std::deque<std::string> pending;
  std::size_t pendingBytes = 0;
  // Emptied batches the reader may fill again.
  std::vector<std::string> spare;
  bool ended = false;  // the body is complete, or reading failed
  bool failed = false;
  std::string readFailure;
  std::atomic<bool> abandoned{false};
  // When the network last gave anything: reads are batched before they are
  // handed over, so a slow but living body would otherwise look silent.
  std::atomic<Clock::rep> lastActivity{Clock::now().time_since_epoch().count()};
  HttpRequest request;
};

namespace {

// Bytes read ahead of the consumer are capped, so memory stays flat whatever
// the package size.
constexpr std::size_t kMaxPending = 256 * 1024;
// The most one read asks for: reads of 1 KiB cost Wine's WinINet ten times
// the transfer itself on a fast link.
constexpr std::size_t kMostRead = 64 * 1024;
// Handing a batch to the other thread costs Wine about a tenth of a
// millisecond, so batches are large. Each one moves the progress bar, so a
// body's batches are at most an eighth of its length, and a package of a few
// hundred KiB still shows values between the ends.
constexpr std::size_t kLargestBatch = 256 * 1024;
constexpr std::size_t kSmallestBatch = 4 * 1024;
constexpr std::uint32_t kBatchesPerBody = 8;
// A read returns only once it is full or the body has ended, and the stall
// limit only sees reads that return. So each read asks for about what the
// last one saw arrive in this long, and a slow but living body keeps reads
// short; on a fast link reads grow to kMostRead.
constexpr auto kReadTime = 16ms;
constexpr std::size_t kSmallestRead = 1024;
// A batch that has waited this long is handed over unfilled, so a slow body
// still moves the bar about once a frame.
constexpr auto kHandOverAfter = 16ms;
constexpr auto kCancelPoll = 20ms;
// Emptied batches kept for the reader, so that a body needs no new block for
// each batch.
constexpr std::size_t kSpareBatches = 1;

bool HasBody(unsigned status) { return status == 200 || status == 206; }

// What the next read asks for after a read meant to be of size gave got in
// took: at most twice size, since a read served from what had already arrived
// says little about the rate.
std::size_t NextReadSize(std::size_t size, std::size_t got, Clock::duration took) {
  size *= 2;
  if (took > Clock::duration::zero()) {
    const auto arriving = std::chrono::duration<double>(kReadTime) /
                          std::chrono::duration<double>(took) * static_cast<double>(got);
    if (arriving < static_cast<double>(size)) size = static_cast<std::size_t>(arriving);
  }
  return std::clamp(size, kSmallestRead, kMostRead);
}

void ReadBody(const std::shared_ptr<BodyStream::Transfer>& transfer, const std::string& url,
              const std::string& headers) {
  BodyStream::Transfer& t = *transfer;
  ResponseHead head;
  head.opened = t.request.Open(url, headers);
  head.permanentFailure = t.request.permanentFailure();
  if (!head.opened) head.failure = FailureOf(t.request);
  if (head.opened) {
    head.status = t.request.status();
    head.length = t.request.contentLength();
    head.etag = t.request.header(HttpHeader::kETag);
    head.lastModified = t.request.header(HttpHeader::kLastModified);
    head.contentRange = t.request.header(HttpHeader::kContentRange);
  }
  t.lastActivity = Clock::now().time_since_epoch().count();
  {
    std::lock_guard<std::mutex> lock(t.mutex);
    t.headArrived = true;
    t.head = head;
    t.ended = !head.opened || !HasBody(head.status);
    t.failed = !head.opened;
  }
  t.changed.notify_all();
  if (t.ended) return;
  // Reads go straight into the batch being gathered; it is handed over when
  // full, at the end, or when it has waited long enough: waking the other
  // thread for every read would cost more than the read.
  const std::size_t batchSize =
      head.length
          ? std::clamp<std::size_t>(*head.length / kBatchesPerBody, kSmallestBatch, kLargestBatch)
          : kMostRead;
  std::string batch;
  batch.reserve(batchSize);
  std::size_t readSize = kSmallestRead;
  auto handedOver = Clock::now();
  for (;;) {
    const std::size_t filled = batch.size();
    const std::size_t asked = std::min(readSize, batchSize - filled);
    batch.resize(filled + asked);
    const auto started = Clock::now();
    const auto read = t.request.Read(batch.data() + filled, static_cast<unsigned long>(asked));
    batch.resize(filled + (read ? *read : 0));
    if (t.abandoned) return;
    const auto now = Clock::now();
    t.lastActivity = now.time_since_epoch().count();
    const bool ended = !read || *read == 0;
    if (!ended) readSize = NextReadSize(readSize, *read, now - started);
    if (!ended && batch.size() < batchSize && now - handedOver < kHandOverAfter) continue;
    handedOver = now;
    {
      std::unique_lock<std::mutex> lock(t.mutex);
      t.changed.wait(lock, [&] { return t.pendingBytes < kMaxPending || t.abandoned; });
      if (t.abandoned) return;
      if (!batch.empty()) {
        t.pendingBytes += batch.size();
        t.pending.push_back(std::move(batch));
        batch = std::string();
        // A batch the consumer is done with saves allocating a new one.
        if (!t.spare.empty()) {
          batch.swap(t.spare.back());
          t.spare.pop_back();
        }
      }
      t.ended = ended;
      t.failed = !read;
      if (!read) t.readFailure = "read failed (" + FailureOf(t.request) + ")";
    }
    t.changed.notify_all();
    if (ended) return;
    batch.reserve(batchSize);
  }
}

}  // namespace

BodyStream::BodyStream(const RetryPolicy& retry, const std::atomic<bool>& cancel)
    : transfer_(std::make_shared<Transfer>()),
      stallLimit_(retry.stallLimit),
      leastRate_(retry.leastRate),
      deadline_(retry.deadline.value_or(Clock::time_point::max())),
      cancel_(cancel) {}

template <typename Ready>
Wait BodyStream::WaitFor(std::unique_lock<std::mutex>& lock, Ready ready) {
  for (;;) {
    if (cancel_.load()) return Wait::kCancelled;
    const Clock::time_point now = Clock::now();
    if (now >= deadline_) return Wait::kCancelled;
    // Checked before the data too: a body that trickles in tiny pieces is
    // always ready and never stalls.
    if (TooSlow(now)) return Wait::kTooSlow;
    if (ready()) return Wait::kReady;
    const Clock::time_point last{Clock::duration(transfer_->lastActivity.load())};
    if (now - last >= stallLimit_) return Wait::kStalled;
    transfer_->changed.wait_for(lock, kCancelPoll);
  }
}

BodyStream::~BodyStream() {
  bool bodyEnded;
  {
    std::lock_guard<std::mutex> lock(transfer_->mutex);
    transfer_->abandoned = true;
    bodyEnded = transfer_->ended;
  }
  transfer_->changed.notify_all();
  // Wine's WinINet reads the rest of a body when its request is closed, to
  // keep the connection, and never ends that against an endless body. A
  // body left unread is closed elsewhere, so that no fetch waits for it; a
  // whole one here, which gives its connection back before the next request.
  if (!bodyEnded) {
    try {
      std::thread([transfer = transfer_] { transfer->request.Abort(); }).detach();
      return;
    } catch (const std::system_error&) {
    }
  }
  transfer_->request.Abort();
}

bool BodyStream::Start(const std::string& url, const std::string& headers) {
  try {
    std::thread(ReadBody, transfer_, url, headers).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

Wait BodyStream::Head(ResponseHead& head) {
  std::unique_lock<std::mutex> lock(transfer_->mutex);
  const Wait waited = WaitFor(lock, [&] { return transfer_->headArrived; });
  if (waited == Wait::kReady) {
    head = transfer_->head;
    receiving_ = true;
    window_ = {Clock::now(), 0};
  }
  return waited;
}

std::string BodyStream::readFailure() {
  std::lock_guard<std::mutex> lock(transfer_->mutex);
  return transfer_->readFailure;
}

Wait BodyStream::Next(std::string& piece, bool& ended, bool& failed) {
  Transfer& t = *transfer_;
  {
    std::unique_lock<std::mutex> lock(t.mutex);
    const Wait waited = WaitFor(lock, [&] { return !t.pending.empty() || t.ended; });
    if (waited != Wait::kReady) return waited;
    piece.clear();
    if (!t.pending.empty()) {
      piece.swap(t.pending.front());
      if (t.spare.size() < kSpareBatches) {
        t.spare.push_back(std::move(t.pending.front()));
      }
      t.pending.pop_front();
      t.pendingBytes -= piece.size();
      window_.bytes += piece.size();
    }
    ended = t.ended && t.pending.empty();
    failed = ended && t.failed;
  }
  t.changed.notify_all();
  return Wait::kReady;
}

bool BodyStream::TooSlow(Clock::time_point now) {
  if (!receiving_ || now - window_.start < leastRate_.window) return false;
  if (window_.bytes < leastRate_.bytes) return true;
  window_ = {now, 0};
  return false;
}

std::string OfBytes(std::uint64_t received, std::uint64_t length) {
  std::string text = std::to_string(received);
  if (length != 0) text += " of " + std::to_string(length);
  return text + " bytes";
}

std::string StalledText(const std::chrono::milliseconds limit) {
  return "nothing received for " + std::to_string(limit.count()) + " ms";
}

std::string TooSlowText(const LeastRate& rate) {
  return "less than " + std::to_string(rate.bytes) + " bytes received in " +
         std::to_string(rate.window.count()) + " ms";
}

// What a failed head means for the next attempt.
AttemptResult FailedHead(const ResponseHead& head, std::string& what) {
  if (!head.opened) {
    what = (head.permanentFailure ? "refused for good: " : "no connection or no answer: ") +
           head.failure;
    return head.permanentFailure ? AttemptResult::kFinal : AttemptResult::kRetryable;
  }
  what = "HTTP " + std::to_string(head.status);
  return IsRetryableStatus(head.status) ? AttemptResult::kRetryable : AttemptResult::kFinal;
}

}  // namespace update
