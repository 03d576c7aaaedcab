#include "download.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "http_request.h"
#include "unique_handle.h"

namespace {

// Watches the cancel flag while a request runs and aborts the request when
// it rises, since a blocked read never comes back to look at the flag.
class CancelWatch {
 public:
  CancelWatch(HttpRequest& request, const std::atomic<bool>& cancel)
      : thread_([this, &request, &cancel] {
          std::unique_lock<std::mutex> lock(mutex_);
          while (!done_) {
            if (cancel.load()) {
              request.Abort();
              return;
            }
            wake_.wait_for(lock, std::chrono::milliseconds(20));
          }
        }) {}
  ~CancelWatch() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread thread_;
};

DownloadResult Receive(HttpRequest& request, const std::string& url, const std::string& path,
                       const DownloadProgress& progress, const std::atomic<bool>& cancel) {
  if (!request.Open(url) || request.status() != 200) return DownloadResult::kFailed;
  const auto length = request.contentLength();
  UniqueCFile file;
  {
    FILE* opened = nullptr;
    if (fopen_s(&opened, path.c_str(), "wb") != 0) return DownloadResult::kFailed;
    file.reset(opened);
  }
  std::uint64_t received = 0;
  char buffer[1024];
  for (;;) {
    if (cancel.load()) return DownloadResult::kCancelled;
    const auto read = request.Read(buffer, sizeof buffer - 1);
    if (!read) return DownloadResult::kFailed;
    if (*read == 0) break;
    if (std::fwrite(buffer, 1, *read, file.get()) != *read) return DownloadResult::kFailed;
    received += *read;
    if (length && progress) progress(received, *length);
  }
  if (std::fflush(file.get()) != 0) return DownloadResult::kFailed;
  if (length && received != *length) return DownloadResult::kFailed;
  if (!length && progress) progress(received, 0);
  return DownloadResult::kComplete;
}

}  // namespace

DownloadResult HttpDownloadToFile(const std::string& url, const std::string& path,
                                  const DownloadProgress& progress,
                                  const std::atomic<bool>& cancel) {
  HttpRequest request;
  DownloadResult result;
  {
    CancelWatch watch(request, cancel);
    result = Receive(request, url, path, progress, cancel);
  }
  if (result != DownloadResult::kComplete && cancel.load()) result = DownloadResult::kCancelled;
  if (result != DownloadResult::kComplete) std::remove(path.c_str());
  return result;
}
