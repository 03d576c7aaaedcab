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
#include "update/transfer/mirrors.h"
#include "update/transfer/resume.h"
#include "common/diagnostic_log.h"
#include "common/files.h"
#include "common/unique_handle.h"
#include "update/trust/sha256.h"

namespace update {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// With several addresses, an address that goes on with a file another one
// wrote first serves this much of the kept bytes again, on its own, and it
// must serve them as they are: a mirror that holds another file is left
// before it sends more.
constexpr std::uint64_t kOverlap = 16 * 1024;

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
  PackageDownload(const std::vector<std::string>& addresses, const std::string& path,
                  const DownloadOptions& options, const std::atomic<bool>& cancel)
      : addresses_(addresses),
        path_(path),
        options_(options),
        cancel_(cancel),
        choice_(addresses.size()),
        served_(addresses.size()) {}

  AttemptResult Run() {
    // Each address first, one after another, for as long as it keeps up the
    // switch rate.
    while (choice_.exploring()) {
      if (cancel_.load()) return AttemptResult::kCancelled;
      const std::size_t address = *choice_.Next();
      std::string what;
      AttemptResult result = AttemptAt(address, true, what);
      if (result == AttemptResult::kCancelled) return result;
      if (result != AttemptResult::kDone && !downloadFailed_) {
        result = choice_.Next() ? AttemptResult::kRetryable : AttemptResult::kFinal;
      }
      Note(AttemptNote{static_cast<int>(address) + 1, static_cast<int>(addresses_.size()), result,
                       what, std::chrono::milliseconds(0), addresses_[address], true});
      if (result != AttemptResult::kRetryable) return result;
    }
    // Then the ordinary retries, each from the fastest address seen.
    std::size_t asked = 0;
    return RunAttempts(
        options_.retry, cancel_,
        [&](int, std::string& what) {
          asked = choice_.Next().value_or(0);
          const AttemptResult result = AttemptAt(asked, false, what);
          if (result == AttemptResult::kFinal && !downloadFailed_ && choice_.Next()) {
            return AttemptResult::kRetryable;
          }
          return result;
        },
        [&](AttemptNote note) {
          note.address = addresses_[asked];
          Note(note);
        });
  }

 private:
  bool several() const { return addresses_.size() > 1; }

  void Note(const AttemptNote& note) const {
    if (options_.noted) options_.noted(note);
  }

  // One attempt, what it saw told to the choice of the next address.
  AttemptResult AttemptAt(std::size_t address, bool switching, std::string& what) {
    downloadFailed_ = false;
    written_ = 0;
    const auto started = Clock::now();
    AttemptResult result = Attempt(address, switching, what);
    served_[address] += written_;
    choice_.Tried(
        address,
        AttemptSeen{written_,
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started),
                    result == AttemptResult::kFinal && !downloadFailed_});
    if (result == AttemptResult::kDone && several()) result = Finished(what);
    return result;
  }

  // A whole file from several addresses is only kept with the package's
  // digest; without it, the addresses that wrote it are left and it starts
  // over, as long as another address is left.
  AttemptResult Finished(std::string& what) {
    what += "; finished by this address, bytes from each:";
    for (std::size_t i = 0; i < served_.size(); ++i) {
      what += " " + std::to_string(served_[i]);
    }
    if (SameSha256Hex(options_.sha256->Digest(), options_.expectedSha256)) {
      return AttemptResult::kDone;
    }
    what += "; SHA256 " + options_.sha256->Digest() + " is not the package's";
    choice_.FileRefused(writers_);
    if (!choice_.Next()) return AttemptResult::kDone;
    what += ", the file starts over";
    partial_ = {};
    writers_.clear();
    tail_.clear();
    return AttemptResult::kRetryable;
  }

  AttemptResult Attempt(std::size_t address, bool switching, std::string& what) {
    RetryPolicy policy = options_.retry;
    if (switching) {
      policy.stallLimit = std::min(policy.stallLimit, policy.switchRate.window);
      policy.leastRate = policy.switchRate;
    }
    // Several addresses have a digest to check the finished file, which
    // vouches for a range from any of them: no validator is asked for.
    std::string headers;
    if (several() && partial_.kept > 0 && partial_.kept < partial_.total) {
      if (writers_.back() != address) {
        const AttemptResult compared = CompareOverlap(address, switching, policy, what);
        if (compared != AttemptResult::kDone) return compared;
      }
      headers = "Range: bytes=" + std::to_string(partial_.kept) + "-\r\n";
    } else if (!several() && partial_.resumable()) {
      headers = ResumeHeaders(partial_.kept, *partial_.validator);
    }
    const bool resuming = !headers.empty();
    BodyStream stream(policy, cancel_);
    ResponseHead head;
    if (const auto ended = AwaitHead(stream, address, headers, policy, head, what)) return *ended;
    const bool append = resuming && head.opened && head.status == 206;
    if (append) {
      const PartialResponse response =
          several() ? PartialResponse{head.contentRange, {}, {}, head.length}
                    : PartialResponse{head.contentRange, head.etag, head.lastModified, head.length};
      // With several addresses the response repeats no validator to compare.
      if (!ContinuesTheFile(response, partial_.kept, partial_.total,
                            several() ? ResumeValidator{} : *partial_.validator)) {
        what = "the server's range \"" + head.contentRange + "\" does not continue the file";
        // Another address may still go on with what this one could not.
        if (several()) return AttemptResult::kFinal;
        partial_ = {};
        return AttemptResult::kRetryable;
      }
    } else if (!head.opened || head.status != 200) {
      if (head.opened && (head.status == 206 || head.status == 416)) {
        what = "HTTP " + std::to_string(head.status) + " to a whole-file request or a stale range";
        if (several()) return AttemptResult::kFinal;
        partial_ = {};
        return AttemptResult::kRetryable;
      }
      return FailedHead(head, what);
    } else {
      partial_ = {};
      writers_.clear();
      tail_.clear();
      if (head.length && !AcceptableLength(*head.length, what)) return AttemptResult::kFinal;
      if (head.length) {
        partial_.total = *head.length;
        partial_.validator =
            ChooseResumeValidator(head.etag, head.lastModified, options_.digestChecked);
      }
    }
    return Receive(stream, address, append, policy, what);
  }

  // Sends the request and waits for the head of its answer: nothing once it
  // has come, else how the attempt ends.
  std::optional<AttemptResult> AwaitHead(BodyStream& stream, std::size_t address,
                                         const std::string& headers, const RetryPolicy& policy,
                                         ResponseHead& head, std::string& what) {
    if (!stream.Start(addresses_[address], headers)) {
      what = "no thread for the download";
      downloadFailed_ = true;
      return AttemptResult::kFinal;
    }
    switch (stream.Head(head)) {
      case Wait::kCancelled:
        return AttemptResult::kCancelled;
      case Wait::kStalled:
      case Wait::kTooSlow:
        what = StalledText(policy.stallLimit) + " while waiting for an answer";
        return AttemptResult::kRetryable;
      case Wait::kReady:
        break;
    }
    return std::nullopt;
  }

  // Asks address for the last kept bytes, up to kOverlap, before it goes on
  // with a file another address wrote: done when it serves them as they are.
  // It is left when it serves others; a server that answers a range with the
  // whole file is left while others may go on, else the file starts over there.
  AttemptResult CompareOverlap(std::size_t address, bool switching, const RetryPolicy& policy,
                               std::string& what) {
    const std::uint64_t overlap = std::min<std::uint64_t>(tail_.size(), partial_.kept);
    const std::uint64_t from = partial_.kept - overlap;
    BodyStream stream(policy, cancel_);
    ResponseHead head;
    const std::string asked =
        "Range: bytes=" + std::to_string(from) + "-" + std::to_string(partial_.kept - 1) + "\r\n";
    if (const auto ended = AwaitHead(stream, address, asked, policy, head, what)) return *ended;
    if (head.opened && head.status == 200) {
      what = "the server answers a range with the whole file, ";
      return switching ? AttemptResult::kRetryable : AttemptResult::kDone;
    }
    if (!head.opened || head.status != 206) return FailedHead(head, what);
    const std::string range = "bytes " + std::to_string(from) + "-" +
                              std::to_string(partial_.kept - 1) + "/" +
                              std::to_string(partial_.total);
    std::string body, piece;
    for (;;) {
      bool ended = false, failed = false;
      switch (stream.Next(piece, ended, failed)) {
        case Wait::kCancelled:
          return AttemptResult::kCancelled;
        case Wait::kStalled:
          what = StalledText(policy.stallLimit) + " in the kept bytes' last " +
                 std::to_string(overlap);
          return AttemptResult::kRetryable;
        case Wait::kTooSlow:
          what =
              TooSlowText(policy.leastRate) + " in the kept bytes' last " + std::to_string(overlap);
          return AttemptResult::kRetryable;
        case Wait::kReady:
          break;
      }
      if (piece.size() > overlap - body.size()) break;
      body += piece;
      if (failed) {
        what = stream.readFailure() + " in the kept bytes' last " + std::to_string(overlap);
        return AttemptResult::kRetryable;
      }
      if (ended) break;
    }
    if (head.contentRange != range || body != tail_.substr(tail_.size() - overlap)) {
      what = "its bytes " + std::to_string(from) + " to " + std::to_string(partial_.kept - 1) +
             " (Content-Range \"" + head.contentRange + "\") are not the file's";
      choice_.Disagreed(address);
      return AttemptResult::kFinal;
    }
    what = "the kept bytes' last " + std::to_string(overlap) + " agree, ";
    return AttemptResult::kDone;
  }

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
      downloadFailed_ = true;
      return false;
    }
    if (options_.sha256) options_.sha256->Restart();
    return true;
  }

  // Appends bytes of the body to the file, the digest and the kept tail.
  bool Write(std::size_t address, const char* data, std::size_t size) {
    // Unbuffered: every byte counted as kept is in the file, for a resume to
    // go on from.
    DWORD written = 0;
    if (!::WriteFile(file_.get(), data, static_cast<DWORD>(size), &written, nullptr) ||
        written != size) {
      return false;
    }
    if (options_.sha256) options_.sha256->Written(data, size);
    written_ += size;
    if (several()) {
      if (writers_.empty() || writers_.back() != address) writers_.push_back(address);
      tail_.append(data, size);
      if (tail_.size() > kOverlap) tail_.erase(0, tail_.size() - kOverlap);
    }
    return true;
  }

  // Receives the body into the file, after the kept bytes when it appends.
  AttemptResult Receive(BodyStream& stream, std::size_t address, bool append,
                        const RetryPolicy& policy, std::string& what) {
    if (!append && !StartFile(what)) return AttemptResult::kFinal;
    // A body without a Content-Length is still held to the length named
    // beforehand.
    const std::uint64_t length = partial_.total != 0 ? partial_.total : options_.length.value_or(0);
    const std::uint64_t longest = options_.length.value_or(options_.longest);
    std::uint64_t received = append ? partial_.kept : 0;
    if (append) what += "resumed at " + OfBytes(received, length) + ", ";
    std::string piece;
    for (;;) {
      bool ended = false, failed = false;
      switch (stream.Next(piece, ended, failed)) {
        case Wait::kCancelled:
          return AttemptResult::kCancelled;
        case Wait::kStalled:
          what += StalledText(policy.stallLimit) + " at " + OfBytes(received, length);
          return AttemptResult::kRetryable;
        case Wait::kTooSlow:
          what += TooSlowText(policy.leastRate) + " at " + OfBytes(received, length);
          return AttemptResult::kRetryable;
        case Wait::kReady:
          break;
      }
      const std::size_t size = piece.size();
      if (size > longest - received) {
        what += "the body goes on past " + OfBytes(longest, length);
        partial_ = {};
        return AttemptResult::kFinal;
      }
      if (size != 0) {
        if (!Write(address, piece.data(), size)) {
          what += "the package cannot be written";
          partial_ = {};
          downloadFailed_ = true;
          return AttemptResult::kFinal;
        }
        received += size;
        partial_.kept = received;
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
      downloadFailed_ = true;
      return AttemptResult::kFinal;
    }
    if (options_.sha256) options_.sha256->Complete();
    if (length == 0 && options_.progress) options_.progress(received, 0);
    what += "complete, " + OfBytes(received, length);
    return AttemptResult::kDone;
  }

  const std::vector<std::string>& addresses_;
  const std::string& path_;
  const DownloadOptions& options_;
  const std::atomic<bool>& cancel_;
  AddressChoice choice_;
  Partial partial_;
  // Open from the first byte of the body that is kept to the last.
  UniqueFileHandle file_;
  // With several addresses: those that wrote into the file, in turn, and the
  // file's last kOverlap bytes.
  std::vector<std::size_t> writers_;
  std::string tail_;
  // Body bytes each address wrote, for the log.
  std::vector<std::uint64_t> served_;
  // Of the attempt under way: the bytes it wrote, and whether it failed for
  // the download's own sake (the file, a thread), not the address's.
  std::uint64_t written_ = 0;
  bool downloadFailed_ = false;
};

}  // namespace

DownloadResult HttpDownloadToFile(const std::string& url, const std::string& path,
                                  const DownloadOptions& options, const std::atomic<bool>& cancel) {
  AttemptResult result;
  {
    // Only the digest makes a byte from any address safe.
    std::vector<std::string> addresses{url};
    if (!options.expectedSha256.empty() && options.sha256 != nullptr) {
      addresses.insert(addresses.end(), options.mirrors.begin(), options.mirrors.end());
    }
    PackageDownload download(addresses, path, options, cancel);
    result = download.Run();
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
