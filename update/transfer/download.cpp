#include "update/transfer/download.h"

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

#include "update/transfer/body_stream.h"
#include "update/transfer/resume.h"
#include "common/diagnostic_log.h"
#include "common/files.h"
#include "common/unique_handle.h"

namespace update {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The part of the package already in the file, kept between attempts.
struct Partial {
  std::uint64_t kept = 0;   // bytes of the file named by validator
  std::uint64_t total = 0;  // its whole length
  // Nothing: the next attempt starts over.
  std::optional<ResumeValidator> validator;

  bool resumable() const { return kept > 0 && kept < total && validator.has_value(); }
};

class PackageDownload {
 public:
  PackageDownload(const std::string& url, const std::string& path, const DownloadOptions& options,
                  const std::atomic<bool>& cancel)
      : url_(url), path_(path), options_(options), cancel_(cancel) {}

  AttemptResult Attempt(std::string& what) {
    const bool resuming = partial_.resumable();
    BodyStream stream(options_.retry, cancel_);
    if (!stream.Start(url_, resuming ? ResumeHeaders(partial_.kept, *partial_.validator) : "")) {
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
      if (!ContinuesTheFile(response, partial_.kept, partial_.total, *partial_.validator)) {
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
            ChooseResumeValidator(head.etag, head.lastModified, options_.digestChecked);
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
