#include "update/download.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "common/diagnostic_log.h"
#include "common/unique_handle.h"
#include "update/http_request.h"

namespace update {

namespace {

using namespace std::chrono_literals;

// Bytes read ahead of the file are capped, so memory stays flat whatever the
// package size.
constexpr std::size_t kMaxPending = 256 * 1024;
constexpr std::size_t kBatch = 64 * 1024;
constexpr auto kCancelPoll = 20ms;

// One download shared between the thread that reads the network and the
// caller's thread that writes the file. The reader runs on a thread of its
// own because a blocked WinINet read cannot always be interrupted (closing
// its handles does not end it everywhere): a cancelled caller leaves at once
// and the reader ends by itself whenever its read returns.
struct Transfer {
  std::mutex mutex;
  std::condition_variable changed;
  bool headArrived = false;
  unsigned status = 0;
  std::optional<std::uint32_t> length;
  std::string pending;
  bool ended = false;  // the body is complete, or reading failed
  bool failed = false;
  std::atomic<bool> abandoned{false};
  HttpRequest request;
};

void ReadBody(const std::shared_ptr<Transfer>& transfer, const std::string& url) {
  Transfer& t = *transfer;
  const bool opened = t.request.Open(url);
  {
    std::lock_guard<std::mutex> lock(t.mutex);
    t.headArrived = true;
    if (opened) {
      t.status = t.request.status();
      t.length = t.request.contentLength();
    }
    t.ended = !opened || t.status != 200;
    t.failed = t.ended;
  }
  t.changed.notify_all();
  if (!opened || t.status != 200) {
    if (!t.abandoned) common::LogEvent("download", url, FailureOf(t.request));
    return;
  }
  // Reads are gathered into batches before they are handed over: waking the
  // other thread costs far more than a read.
  char buffer[1024];
  std::string batch;
  for (;;) {
    const auto read = t.request.Read(buffer, sizeof buffer - 1);
    if (t.abandoned) return;
    if (!read) common::LogEvent("download", url, "read " + FailureOf(t.request));
    const bool ended = !read || *read == 0;
    if (!ended) batch.append(buffer, *read);
    if (!ended && batch.size() < kBatch) continue;
    std::unique_lock<std::mutex> lock(t.mutex);
    t.changed.wait(lock, [&] { return t.pending.size() < kMaxPending || t.abandoned; });
    if (t.abandoned) return;
    t.pending.append(batch);
    batch.clear();
    t.ended = ended;
    t.failed = !read;
    t.changed.notify_all();
    if (ended) return;
  }
}

class Download {
 public:
  Download() : transfer_(std::make_shared<Transfer>()) {}
  ~Download() {
    {
      std::lock_guard<std::mutex> lock(transfer_->mutex);
      transfer_->abandoned = true;
    }
    transfer_->changed.notify_all();
    transfer_->request.Abort();
  }

  bool Start(const std::string& url) {
    try {
      std::thread(ReadBody, transfer_, url).detach();
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  }

  // Waits until ready() holds; false when cancel rose first.
  template <typename Ready>
  bool WaitFor(std::unique_lock<std::mutex>& lock, const std::atomic<bool>& cancel, Ready ready) {
    while (!ready()) {
      if (cancel.load()) return false;
      transfer_->changed.wait_for(lock, kCancelPoll);
    }
    return !cancel.load();
  }

  DownloadResult Receive(const std::string& path, const DownloadProgress& progress,
                         const std::atomic<bool>& cancel) {
    Transfer& t = *transfer_;
    std::optional<std::uint32_t> length;
    {
      std::unique_lock<std::mutex> lock(t.mutex);
      if (!WaitFor(lock, cancel, [&] { return t.headArrived; })) return DownloadResult::kCancelled;
      if (t.failed) return DownloadResult::kFailed;
      length = t.length;
    }
    UniqueCFile file;
    {
      FILE* opened = nullptr;
      if (const errno_t error = fopen_s(&opened, path.c_str(), "wb"); error != 0) {
        common::LogEvent("package", path, "cannot be written, errno " + std::to_string(error));
        return DownloadResult::kFailed;
      }
      file.reset(opened);
    }
    std::uint64_t received = 0;
    std::string piece;
    for (;;) {
      bool ended = false;
      {
        std::unique_lock<std::mutex> lock(t.mutex);
        if (!WaitFor(lock, cancel, [&] { return !t.pending.empty() || t.ended; })) {
          return DownloadResult::kCancelled;
        }
        if (t.failed) return DownloadResult::kFailed;
        piece.swap(t.pending);
        t.pending.clear();
        ended = t.ended && piece.empty();
      }
      t.changed.notify_all();
      if (ended) break;
      if (std::fwrite(piece.data(), 1, piece.size(), file.get()) != piece.size()) {
        common::LogEvent("package", path, "write failed");
        return DownloadResult::kFailed;
      }
      received += piece.size();
      if (length && progress) progress(received, *length);
    }
    if (std::fflush(file.get()) != 0) {
      common::LogEvent("package", path, "write failed");
      return DownloadResult::kFailed;
    }
    if (length && received != *length) {
      common::LogEvent(
          "package", path,
          "body " + std::to_string(received) + " of " + std::to_string(*length) + " bytes");
      return DownloadResult::kFailed;
    }
    if (!length && progress) progress(received, 0);
    return DownloadResult::kComplete;
  }

 private:
  std::shared_ptr<Transfer> transfer_;
};

}  // namespace

DownloadResult HttpDownloadToFile(const std::string& url, const std::string& path,
                                  const DownloadProgress& progress,
                                  const std::atomic<bool>& cancel) {
  DownloadResult result = DownloadResult::kFailed;
  {
    Download download;
    if (download.Start(url)) result = download.Receive(path, progress, cancel);
  }
  if (result != DownloadResult::kComplete) std::remove(path.c_str());
  return result;
}

}  // namespace update
