#include "http_request.h"

#include <windows.h>
#include <wininet.h>

HttpRequest::HttpRequest(const std::string& url)
    : session_(::InternetOpenA(kUserAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0)) {
  if (!session_) return;
  request_.reset(::InternetOpenUrlA(session_.get(), url.c_str(), nullptr, 0,
                                    INTERNET_FLAG_NO_CACHE_WRITE, 0));
  if (!request_) return;
  DWORD status = 0;
  DWORD size = sizeof status;
  if (::HttpQueryInfoA(request_.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status,
                       &size, nullptr)) {
    status_ = status;
  }
}

std::optional<std::uint32_t> HttpRequest::contentLength() const {
  DWORD length = 0;
  DWORD size = sizeof length;
  if (!request_ || !::HttpQueryInfoA(request_.get(),
                                     HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &length,
                                     &size, nullptr)) {
    return std::nullopt;
  }
  return length;
}

std::optional<unsigned long> HttpRequest::Read(char* buffer, unsigned long size) {
  DWORD read = 0;
  if (!request_ || !::InternetReadFile(request_.get(), buffer, size, &read)) return std::nullopt;
  return read;
}

std::string HttpGetToString(const std::string& url) {
  HttpRequest request(url);
  if (!request.opened() || request.status() != 200) return {};
  std::string body;
  char buffer[1024];
  for (;;) {
    const auto read = request.Read(buffer, sizeof buffer - 1);
    if (!read) return {};
    if (*read == 0) break;
    body.append(buffer, *read);
  }
  if (const auto length = request.contentLength(); length && body.size() != *length) return {};
  return body;
}
