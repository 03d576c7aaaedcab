#include "update/download.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "update/http_request.h"
#include "update/resume.h"
#include "common/diagnostic_log.h"
#include "common/files.h"
#include "common/unique_handle.h"

namespace update {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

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

// One request shared between the thread that reads the network and the
// consumer's thread. The reader runs on a thread of its own because a blocked
// WinINet read cannot always be interrupted (closing its handles does not end
// it everywhere): a consumer that gives up leaves at once, and the reader ends
// by itself whenever its read returns.
struct Transfer {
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

void ReadBody(const std::shared_ptr<Transfer>& transfer, const std::string& url,
              const std::string& headers) {
  Transfer& t = *transfer;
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

// kCancelled: the cancel flag rose or the deadline passed. kTooSlow: the
// body brought less than the least rate in a window.
enum class Wait { kReady, kStalled, kTooSlow, kCancelled };

// One GET whose body arrives in pieces; the consumer waits for each with the
// stall limit, the least rate, the deadline and the cancel flag in view.
class BodyStream {
 public:
  BodyStream(const RetryPolicy& retry, const std::atomic<bool>& cancel)
      : transfer_(std::make_shared<Transfer>()),
        stallLimit_(retry.stallLimit),
        leastRate_(retry.leastRate),
        deadline_(retry.deadline.value_or(Clock::time_point::max())),
        cancel_(cancel) {}
  ~BodyStream() {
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
  BodyStream(const BodyStream&) = delete;
  BodyStream& operator=(const BodyStream&) = delete;

  bool Start(const std::string& url, const std::string& headers) {
    try {
      std::thread(ReadBody, transfer_, url, headers).detach();
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  }

  Wait Head(ResponseHead& head) {
    std::unique_lock<std::mutex> lock(transfer_->mutex);
    const Wait waited = WaitFor(lock, [&] { return transfer_->headArrived; });
    if (waited == Wait::kReady) {
      head = transfer_->head;
      receiving_ = true;
      window_ = {Clock::now(), 0};
    }
    return waited;
  }

  // Why the body broke off, for the log.
  std::string readFailure() {
    std::lock_guard<std::mutex> lock(transfer_->mutex);
    return transfer_->readFailure;
  }

  // Takes the oldest batch that has arrived into piece, one at a time so that
  // each moves the progress. ended: the body is over (failed: it broke off)
  // and piece holds its last bytes.
  Wait Next(std::string& piece, bool& ended, bool& failed) {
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

 private:
  // The bytes the body brought since a window began.
  struct RateWindow {
    Clock::time_point start;
    std::uint64_t bytes = 0;
  };

  // Whether the window that ends by now brought too little; a window that
  // brought enough makes way for the next.
  bool TooSlow(Clock::time_point now) {
    if (!receiving_ || now - window_.start < leastRate_.window) return false;
    if (window_.bytes < leastRate_.bytes) return true;
    window_ = {now, 0};
    return false;
  }

  template <typename Ready>
  Wait WaitFor(std::unique_lock<std::mutex>& lock, Ready ready) {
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

  std::shared_ptr<Transfer> transfer_;
  std::chrono::milliseconds stallLimit_;
  LeastRate leastRate_;
  bool receiving_ = false;  // the head has arrived: the body's rate counts
  RateWindow window_;
  Clock::time_point deadline_;
  const std::atomic<bool>& cancel_;
};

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

// The part of the package already in the file, kept between attempts.
struct Partial {
  std::uint64_t kept = 0;   // bytes of the file named by validator
  std::uint64_t total = 0;  // its whole length
  std::string validator;    // empty: the next attempt starts over

  bool resumable() const { return kept > 0 && kept < total && !validator.empty(); }
};

class PackageDownload {
 public:
  PackageDownload(const std::string& url, const std::string& path, const DownloadOptions& options,
                  const std::atomic<bool>& cancel)
      : url_(url), path_(path), options_(options), cancel_(cancel) {}

  AttemptResult Attempt(std::string& what) {
    const bool resuming = partial_.resumable();
    BodyStream stream(options_.retry, cancel_);
    if (!stream.Start(url_, resuming ? ResumeHeaders(partial_.kept, partial_.validator) : "")) {
      what = "no thread for the download";
      return AttemptResult::kFinal;
    }
    ResponseHead head;
    switch (stream.Head(head)) {
      case Wait::kCancelled:
        return AttemptResult::kCancelled;
      case Wait::kStalled:
      case Wait::kTooSlow:
        what = StalledText(options_.retry.stallLimit) + " while waiting for an answer";
        return AttemptResult::kRetryable;
      case Wait::kReady:
        break;
    }
    const bool append = resuming && head.opened && head.status == 206;
    if (append) {
      const PartialResponse response{head.contentRange, head.etag, head.lastModified, head.length};
      if (!ContinuesTheFile(response, partial_.kept, partial_.total, partial_.validator)) {
        what = "the server's range \"" + head.contentRange + "\" does not continue the file";
        partial_ = {};
        return AttemptResult::kRetryable;
      }
    } else if (!head.opened || head.status != 200) {
      if (head.opened && (head.status == 206 || head.status == 416)) {
        what = "HTTP " + std::to_string(head.status) + " to a whole-file request or a stale range";
        partial_ = {};
        return AttemptResult::kRetryable;
      }
      return FailedHead(head, what);
    } else {
      partial_ = {};
      if (head.length && !AcceptableLength(*head.length, what)) return AttemptResult::kFinal;
      if (head.length) {
        partial_.total = *head.length;
        partial_.validator =
            ResumeValidator(head.etag, head.lastModified, options_.digestChecked).value_or("");
      }
    }
    return Receive(stream, append, what);
  }

 private:
  // A whole file's length as the server announced it: the length named
  // beforehand, or no longer than the longest.
  bool AcceptableLength(std::uint64_t announced, std::string& what) const {
    if (options_.length && announced != *options_.length) {
      what = "the server's file is " + std::to_string(announced) + " bytes, not the " +
             std::to_string(*options_.length) + " named for it";
      return false;
    }
    if (announced > options_.longest) {
      what = "the server's file is " + std::to_string(announced) + " bytes, more than the " +
             std::to_string(options_.longest) + " a package may have";
      return false;
    }
    return true;
  }

  // Opens the file empty, and the digest with it.
  bool StartFile(std::string& what) {
    file_.reset();
    if (options_.sha256) options_.sha256->Stop();
    // Other writers are kept out until the download ends, so the file holds
    // exactly the bytes hashed, across attempts too.
    file_ = common::CreateEmptyFile(path_);
    if (!file_) {
      what = "the package cannot be written: " + common::Win32ErrorText(::GetLastError());
      partial_ = {};
      return false;
    }
    if (options_.sha256) options_.sha256->Restart();
    return true;
  }

  AttemptResult Receive(BodyStream& stream, bool append, std::string& what) {
    if (!append && !StartFile(what)) return AttemptResult::kFinal;
    // A body without a Content-Length is still held to the length named
    // beforehand.
    const std::uint64_t length = partial_.total != 0 ? partial_.total : options_.length.value_or(0);
    const std::uint64_t longest = options_.length.value_or(options_.longest);
    std::uint64_t received = append ? partial_.kept : 0;
    if (append) what = "resumed at " + OfBytes(received, length) + ", ";
    std::string piece;
    for (;;) {
      bool ended = false, failed = false;
      switch (stream.Next(piece, ended, failed)) {
        case Wait::kCancelled:
          return AttemptResult::kCancelled;
        case Wait::kStalled:
          what += StalledText(options_.retry.stallLimit) + " at " + OfBytes(received, length);
          return AttemptResult::kRetryable;
        case Wait::kTooSlow:
          what += TooSlowText(options_.retry.leastRate) + " at " + OfBytes(received, length);
          return AttemptResult::kRetryable;
        case Wait::kReady:
          break;
      }
      if (piece.size() > longest - received) {
        what += "the body goes on past " + OfBytes(longest, length);
        partial_ = {};
        return AttemptResult::kFinal;
      }
      if (!piece.empty()) {
        // Unbuffered: every byte counted as kept is in the file, for a resume
        // to go on from.
        DWORD written = 0;
        if (!::WriteFile(file_.get(), piece.data(), static_cast<DWORD>(piece.size()), &written,
                         nullptr) ||
            written != piece.size()) {
          what += "the package cannot be written";
          partial_ = {};
          return AttemptResult::kFinal;
        }
        received += piece.size();
        partial_.kept = received;
        if (options_.sha256) options_.sha256->Written(piece.data(), piece.size());
        if (length != 0 && options_.progress) options_.progress(received, length);
      }
      if (failed) {
        what += stream.readFailure() + " at " + OfBytes(received, length);
        return AttemptResult::kRetryable;
      }
      if (ended) break;
    }
    if (length != 0 && received != length) {
      what += "body cut at " + OfBytes(received, length);
      return AttemptResult::kRetryable;
    }
    if (!::CloseHandle(file_.release())) {
      what += "the package cannot be written";
      partial_ = {};
      return AttemptResult::kFinal;
    }
    if (options_.sha256) options_.sha256->Complete();
    if (length == 0 && options_.progress) options_.progress(received, 0);
    what += "complete, " + OfBytes(received, length);
    return AttemptResult::kDone;
  }

  const std::string& url_;
  const std::string& path_;
  const DownloadOptions& options_;
  const std::atomic<bool>& cancel_;
  Partial partial_;
  // Open from the first byte of the body that is kept to the last.
  UniqueFileHandle file_;
};

}  // namespace

DownloadResult HttpDownloadToFile(const std::string& url, const std::string& path,
                                  const DownloadOptions& options, const std::atomic<bool>& cancel) {
  AttemptResult result;
  {
    PackageDownload download(url, path, options, cancel);
    result = RunAttempts(
        options.retry, cancel, [&](int, std::string& what) { return download.Attempt(what); },
        options.noted);
    if (result == AttemptResult::kDone) return DownloadResult::kComplete;
  }
  if (options.sha256) options.sha256->Stop();
  std::remove(path.c_str());
  return result == AttemptResult::kCancelled ? DownloadResult::kCancelled : DownloadResult::kFailed;
}

std::string HttpGetToString(const std::string& url, const RetryPolicy& retry,
                            const std::function<void(const AttemptNote&)>& noted,
                            std::size_t longestBody) {
  static const std::atomic<bool> kNeverCancelled{false};
  const std::string outOfTime = "no time left";
  std::string body;
  const AttemptResult result = RunAttempts(
      retry, kNeverCancelled,
      [&](int, std::string& what) {
        body.clear();
        BodyStream stream(retry, kNeverCancelled);
        if (!stream.Start(url, "")) {
          what = "no thread for the request";
          return AttemptResult::kFinal;
        }
        ResponseHead head;
        switch (stream.Head(head)) {
          case Wait::kCancelled:
            what = outOfTime + " while waiting for an answer";
            return AttemptResult::kFinal;
          case Wait::kStalled:
          case Wait::kTooSlow:
            what = StalledText(retry.stallLimit) + " while waiting for an answer";
            return AttemptResult::kRetryable;
          case Wait::kReady:
            break;
        }
        if (!head.opened || head.status != 200) return FailedHead(head, what);
        const std::string tooLong =
            "longer than the " + std::to_string(longestBody) + " bytes such an answer may have";
        if (head.length && *head.length > longestBody) {
          what = "the answer is " + tooLong;
          return AttemptResult::kFinal;
        }
        std::string piece;
        for (;;) {
          bool ended = false, failed = false;
          switch (stream.Next(piece, ended, failed)) {
            case Wait::kCancelled:
              what = outOfTime + " at " + OfBytes(body.size(), head.length.value_or(0));
              return AttemptResult::kFinal;
            case Wait::kStalled:
              what = StalledText(retry.stallLimit) + " at " + OfBytes(body.size(), 0);
              return AttemptResult::kRetryable;
            case Wait::kTooSlow:
              what = TooSlowText(retry.leastRate) + " at " + OfBytes(body.size(), 0);
              return AttemptResult::kRetryable;
            case Wait::kReady:
              break;
          }
          if (piece.size() > longestBody - body.size()) {
            // What was read ahead stays bounded too (kMaxPending).
            what = "the body is " + tooLong;
            return AttemptResult::kFinal;
          }
          body += piece;
          if (failed) {
            what = stream.readFailure() + " at " + OfBytes(body.size(), head.length.value_or(0));
            return AttemptResult::kRetryable;
          }
          if (ended) break;
        }
        if (head.length && body.size() != *head.length) {
          what = "body cut at " + OfBytes(body.size(), *head.length);
          return AttemptResult::kRetryable;
        }
        what = "complete, " + OfBytes(body.size(), 0);
        return AttemptResult::kDone;
      },
      noted);
  return result == AttemptResult::kDone ? body : std::string();
}

}  // namespace update
