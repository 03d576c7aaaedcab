// One HTTP GET over WinINet, with the system's proxy settings.
#pragma once

#include <windows.h>
#include <wininet.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "common/unique_handle.h"

namespace update {

struct InternetHandleTraits {
  using Handle = HINTERNET;
  static Handle Invalid() { return nullptr; }
  static void Close(Handle h) { ::InternetCloseHandle(h); }
};
using UniqueInternetHandle = UniqueHandle<InternetHandleTraits>;

inline constexpr char kUserAgent[] = "ZiroVI/1.0";

// The response headers a resumed download looks at.
enum class HttpHeader { kETag, kLastModified, kContentRange };

class HttpRequest {
 public:
  // Opens the address and waits for the response head. Check opened().
  explicit HttpRequest(const std::string& url);
  // A request not yet sent; Open sends it. Lets another thread Abort a
  // request that is still waiting for its response head.
  HttpRequest() = default;
  HttpRequest(const HttpRequest&) = delete;
  HttpRequest& operator=(const HttpRequest&) = delete;

  // Sends the request, with extraHeaders ("Name: value\r\n" lines) when
  // given, and waits for the response head; true when one came.
  bool Open(const std::string& url, const std::string& extraHeaders = "");
  // Callable from any thread: closes the connection, so that a blocked Open or
  // Read returns at once, as failed, and every later one fails.
  void Abort();

  // The request was sent and a response head arrived.
  bool opened() const;
  // Open failed in a way that asking again cannot mend: the address is none
  // WinINet can request, or the server's certificate is refused.
  bool permanentFailure() const { return permanentFailure_; }
  // The status code of the response, 0 when there is none.
  unsigned status() const { return status_; }
  // The Win32 error of the last failed open or read, for the log.
  unsigned long lastError() const { return lastError_; }
  // The response's Content-Length, when it sent one.
  std::optional<std::uint32_t> contentLength() const;
  // A header of the response as sent, "" when it sent none.
  std::string header(HttpHeader which) const;

  // Reads the next piece of the body into buffer. Gives the number of bytes,
  // 0 at the end of the body, or nothing when the read failed.
  std::optional<unsigned long> Read(char* buffer, unsigned long size);

 private:
  // Guards the two handles and aborted_ between Abort and the reading thread.
  mutable std::mutex mutex_;
  bool aborted_ = false;
  UniqueInternetHandle session_;
  UniqueInternetHandle request_;
  unsigned status_ = 0;
  bool permanentFailure_ = false;
  unsigned long lastError_ = 0;
};

// Why a request that was opened gave no usable response, for the log.
std::string FailureOf(const HttpRequest& request);

}  // namespace update
