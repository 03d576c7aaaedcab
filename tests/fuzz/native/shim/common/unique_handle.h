// The handle owners of common/unique_handle.h that the pure-logic sources
// name, natively: the generic owner and the C file's.
#pragma once

#include <cstdio>
#include <utility>

template <typename Traits>
class UniqueHandle {
 public:
  using Handle = typename Traits::Handle;
  explicit UniqueHandle(Handle handle = Traits::Invalid()) : handle_(handle) {}
  ~UniqueHandle() { reset(); }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  Handle get() const { return handle_; }
  explicit operator bool() const { return handle_ != Traits::Invalid(); }
  void reset(Handle handle = Traits::Invalid()) {
    const Handle old = std::exchange(handle_, handle);
    if (old != Traits::Invalid()) Traits::Close(old);
  }

 private:
  Handle handle_;
};

struct CFileTraits {
  using Handle = FILE*;
  static Handle Invalid() { return nullptr; }
  static void Close(Handle h) { std::fclose(h); }
};
using UniqueCFile = UniqueHandle<CFileTraits>;
