#include "update/transfer/http_request.h"

#include <windows.h>
#include <wininet.h>

#include "common/delay_load_win.h"
#include "common/diagnostic_log.h"

namespace update {

namespace {

bool IsPermanentFailure(DWORD error) {
  switch (error) {
    case ERROR_INTERNET_INVALID_URL:
    case ERROR_INTERNET_UNRECOGNIZED_SCHEME:
    case ERROR_INTERNET_INVALID_CA:
    case ERROR_INTERNET_SEC_CERT_DATE_INVALID:
    case ERROR_INTERNET_SEC_CERT_CN_INVALID:
    case ERROR_INTERNET_SEC_CERT_ERRORS:
    case ERROR_INTERNET_SEC_CERT_NO_REV:
    case ERROR_INTERNET_SEC_CERT_REV_FAILED:
    case ERROR_INTERNET_SEC_CERT_REVOKED:
    case ERROR_INTERNET_SEC_INVALID_CERT:
      return true;
    default:
      return false;
  }
}

}  // namespace

HttpRequest::HttpRequest(const std::string& url) { Open(url); }

bool HttpRequest::Open(const std::string& url, const std::string& extraHeaders) {
  if (!delay_load::Bind(wininet_imports)) {
    lastError_ = ERROR_MOD_NOT_FOUND;
    // Trying again cannot bring the DLL.
    permanentFailure_ = true;
    return false;
  }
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
  HINTERNET request = ::InternetOpenUrlA(
      session, url.c_str(), extraHeaders.empty() ? nullptr : extraHeaders.c_str(),
      static_cast<DWORD>(extraHeaders.size()), INTERNET_FLAG_NO_CACHE_WRITE, 0);
  const DWORD openError = ::GetLastError();
  permanentFailure_ = !request && IsPermanentFailure(openError);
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

std::string HttpRequest::header(HttpHeader which) const {
  DWORD query = HTTP_QUERY_ETAG;
  switch (which) {
    case HttpHeader::kETag:
      break;
    case HttpHeader::kLastModified:
      query = HTTP_QUERY_LAST_MODIFIED;
      break;
    case HttpHeader::kContentRange:
      query = HTTP_QUERY_CONTENT_RANGE;
      break;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  char value[512];
  DWORD size = sizeof value;
  if (!request_ || !::HttpQueryInfoA(request_.get(), query, value, &size, nullptr)) return {};
  return std::string(value, size);
}

std::optional<unsigned long> HttpRequest::Read(char* buffer, unsigned long size) {
  HINTERNET request;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!request_) return std::nullopt;
    request = request_.get();
  }
  // Abort may close the handle during the read; the read then fails.
  DWORD read = 0;
  if (!::InternetReadFile(request, buffer, size, &read)) {
    lastError_ = ::GetLastError();
    return std::nullopt;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (aborted_) return std::nullopt;
  return read;
}

std::string FailureOf(const HttpRequest& request) {
  if (request.lastError() != 0) return common::Win32ErrorText(request.lastError());
  return common::HttpStatusText(request.status());
}

}  // namespace update
