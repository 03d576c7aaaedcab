#include "update/ecdsa_p256.h"

#include <windows.h>
#include <bcrypt.h>

#include <cstring>
#include <vector>

#include "common/unique_handle.h"

namespace update {

namespace {

struct AlgorithmTraits {
  using Handle = BCRYPT_ALG_HANDLE;
  static Handle Invalid() { return nullptr; }
  static void Close(Handle h) { ::BCryptCloseAlgorithmProvider(h, 0); }
};

struct KeyTraits {
  using Handle = BCRYPT_KEY_HANDLE;
  static Handle Invalid() { return nullptr; }
  static void Close(Handle h) { ::BCryptDestroyKey(h); }
};

struct HashTraits {
  using Handle = BCRYPT_HASH_HANDLE;
  static Handle Invalid() { return nullptr; }
  static void Close(Handle h) { ::BCryptDestroyHash(h); }
};

using UniqueAlgorithm = UniqueHandle<AlgorithmTraits>;
using UniqueKey = UniqueHandle<KeyTraits>;
using UniqueHash = UniqueHandle<HashTraits>;

constexpr ULONG kSha256Size = 32;

bool Succeeded(NTSTATUS status) { return status >= 0; }

PUCHAR Bytes(const std::string& text) {
  return reinterpret_cast<PUCHAR>(const_cast<char*>(text.data()));
}

std::vector<UCHAR> Sha256(const std::string& message) {
  BCRYPT_ALG_HANDLE handle = nullptr;
  if (!Succeeded(::BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
    return {};
  }
  UniqueAlgorithm algorithm(handle);
  BCRYPT_HASH_HANDLE hashHandle = nullptr;
  // BCryptHash, the one-call form, needs Windows 10.
  if (!Succeeded(::BCryptCreateHash(algorithm.get(), &hashHandle, nullptr, 0, nullptr, 0, 0))) {
    return {};
  }
  UniqueHash hash(hashHandle);
  std::vector<UCHAR> digest(kSha256Size);
  if (!Succeeded(
          ::BCryptHashData(hash.get(), Bytes(message), static_cast<ULONG>(message.size()), 0)) ||
      !Succeeded(::BCryptFinishHash(hash.get(), digest.data(), kSha256Size, 0))) {
    return {};
  }
  return digest;
}

}  // namespace

bool VerifyEcdsaP256Sha256(const std::string& publicKey, const std::string& message,
                           const std::string& signature) {
  if (publicKey.size() != kP256PublicKeySize || signature.size() != kP256SignatureSize) {
    return false;
  }
  const std::vector<UCHAR> digest = Sha256(message);
  if (digest.empty()) return false;

  BCRYPT_ALG_HANDLE handle = nullptr;
  if (!Succeeded(::BCryptOpenAlgorithmProvider(&handle, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0))) {
    return false;
  }
  UniqueAlgorithm algorithm(handle);

  std::vector<UCHAR> blob(sizeof(BCRYPT_ECCKEY_BLOB));
  BCRYPT_ECCKEY_BLOB header{BCRYPT_ECDSA_PUBLIC_P256_MAGIC, kP256PublicKeySize / 2};
  std::memcpy(blob.data(), &header, sizeof header);
  blob.insert(blob.end(), publicKey.begin(), publicKey.end());
  BCRYPT_KEY_HANDLE keyHandle = nullptr;
  if (!Succeeded(::BCryptImportKeyPair(algorithm.get(), nullptr, BCRYPT_ECCPUBLIC_BLOB, &keyHandle,
                                       blob.data(), static_cast<ULONG>(blob.size()), 0))) {
    return false;
  }
  UniqueKey key(keyHandle);
  return ::BCryptVerifySignature(key.get(), nullptr, const_cast<PUCHAR>(digest.data()), kSha256Size,
                                 Bytes(signature), static_cast<ULONG>(signature.size()), 0) == 0;
}

}  // namespace update
