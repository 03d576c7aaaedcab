// Owners for the CNG (bcrypt) handles the hash and the signature check open.
#pragma once

#include <windows.h>
#include <bcrypt.h>

#include "common/unique_handle.h"

namespace update {

struct CngAlgorithmTraits {
  using Handle = BCRYPT_ALG_HANDLE;
  static Handle Invalid() { return nullptr; }
  static void Close(Handle h) { ::BCryptCloseAlgorithmProvider(h, 0); }
};

struct CngKeyTraits {
  using Handle = BCRYPT_KEY_HANDLE;
  static Handle Invalid() { return nullptr; }
  static void Close(Handle h) { ::BCryptDestroyKey(h); }
};

struct CngHashTraits {
  using Handle = BCRYPT_HASH_HANDLE;
  static Handle Invalid() { return nullptr; }
  static void Close(Handle h) { ::BCryptDestroyHash(h); }
};

using UniqueCngAlgorithm = UniqueHandle<CngAlgorithmTraits>;
using UniqueCngKey = UniqueHandle<CngKeyTraits>;
using UniqueCngHash = UniqueHandle<CngHashTraits>;

inline bool CngSucceeded(NTSTATUS status) { return status >= 0; }

}  // namespace update
