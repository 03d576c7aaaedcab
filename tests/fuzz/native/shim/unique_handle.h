// The owners of common/unique_handle.h that the pure-logic sources name,
// natively. Nothing opens an Internet handle natively; the type only lets
// update/http_request.h compile.
#pragma once

#include <cstdio>
#include <memory>

struct UniqueCFile : std::unique_ptr<FILE, int (*)(FILE*)> {
  explicit UniqueCFile(FILE* file = nullptr)
      : std::unique_ptr<FILE, int (*)(FILE*)>(file, &std::fclose) {}
  explicit operator bool() const { return get() != nullptr; }
};

struct UniqueInternetHandle {};
