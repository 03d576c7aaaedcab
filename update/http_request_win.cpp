#include "update/http_request.h"

#include <windows.h>
#include <wininet.h>

#include "common/diagnostic_log.h"

namespace update {

HttpRequest::HttpRequest(const std::string& url) { Open(url); }

bool HttpRequest::Open(const std::string& url) {
  HINTERNET session =
      ::InternetOpenA(kUserAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (aborted_ || request_ || session_) {
      if (session) ::InternetCloseHandle(session);
      return false;
    }
    session_.reset(session);
  }
  if (!session) {
    lastError_ = ::GetLastError();
    return false;
  }
  // Abort closes the session while this waits, which ends the wait.
  HINTERNET request =
      ::InternetOpenUrlA(session, url.c_str(), nullptr, 0, INTERNET_FLAG_NO_CACHE_WRITE, 0);
  const DWORD openError = ::GetLastError();
  std::lock_guard<std::mutex> lock(mutex_);
  if (aborted_) {
    if (request) ::InternetCloseHandle(request);
    return false;
  }
  request_.reset(request);
  if (!request_) {
    lastError_ = openError;
    return false;
  }
  DWORD status = 0;
  DWORD size = sizeof status;
  if (::HttpQueryInfoA(request_.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status,
                       &size, nullptr)) {
    status_ = status;
  }
  return true;
}

void HttpRequest::Abort() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Never cleared again, so an aborted object cannot be reused.
  aborted_ = true;
  request_.reset();
  session_.reset();
}

bool HttpRequest::opened() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<bool>(request_);
}

std::optional<std::uint32_t> HttpRequest::contentLength() const {
  std::lock_guard<std::mutex> lock(mutex_);
  DWORD length = 0;
  DWORD size = sizeof length;
  if (!request_ ||
      !::HttpQueryInfoA(request_.get(), HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &length,
                        &size, nullptr)) {
    return std::nullopt;
  }
  return length;
}

std::optional<unsigned long> HttpRequest::Read(char* buffer, unsigned long size) {
  HINTERNET request;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!request_) return std::nullopt;
    // Copied out so that the lock is free during the read; otherwise Abort would have to wait for
    // the very read it should end.
    request = request_.get();
  }
  // Abort may close the handle during the read; the read then fails.
  DWORD read = 0;
  if (!::InternetReadFile(request, buffer, size, &read)) {
    lastError_ = ::GetLastError();
    return std::nullopt;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // Without this check, a read that returned 0 bytes because of an abort could pass for the end of
  // the body.
  if (aborted_) return std::nullopt;
  return read;
}

std::string FailureOf(const HttpRequest& request) {
  // A refused answer such as 404 leaves no Win32 error, so its status is described instead.
  if (request.lastError() != 0) return common::Win32ErrorText(request.lastError());
  return common::HttpStatusText(request.status());
}

std::string HttpGetToString(const std::string& url, std::string* failure) {
  std::string unused;
  std::string& why = failure ? *failure : unused;
  HttpRequest request(url);
  if (!request.opened() || request.status() != 200) {
    why = FailureOf(request);
    return {};
  }
  std::string body;
  char buffer[1024];
  for (;;) {
    const auto read = request.Read(buffer, sizeof buffer - 1);
    if (!read) {
      why = "read " + FailureOf(request);
      return {};
    }
    if (*read == 0) break;
    body.append(buffer, *read);
  }
  if (const auto length = request.contentLength(); length && body.size() != *length) {
    why = "body " + std::to_string(body.size()) + " of " + std::to_string(*length) + " bytes";
    return {};
  }
  return body;
}

}  // namespace update
