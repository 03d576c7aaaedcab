#include "update/trust/ecdsa_p256.h"

#include <windows.h>
#include <bcrypt.h>

#include <cstring>
#include <vector>

#include "common/delay_load_win.h"
#include "update/trust/cng_handles_win.h"
#include "update/trust/sha256.h"

namespace update {

namespace {

PUCHAR Bytes(const std::string& text) {
  return reinterpret_cast<PUCHAR>(const_cast<char*>(text.data()));
}

}  // namespace

bool VerifyEcdsaP256Sha256(const std::string& publicKey, const std::string& message,
                           const std::string& signature) {
  if (publicKey.size() != kP256PublicKeySize || signature.size() != kP256SignatureSize) {
    return false;
  }
  Sha256 hash;
  hash.Update(message.data(), message.size());
  const std::string digest = hash.FinishBytes();
  if (digest.empty()) return false;

  BCRYPT_ALG_HANDLE handle = nullptr;
  if (!delay_load::Bind(bcrypt_imports) || !CngSucceeded(::BCryptOpenAlgorithmProvider(
                                               &handle, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0))) {
    return false;
  }
  UniqueCngAlgorithm algorithm(handle);

  std::vector<UCHAR> blob(sizeof(BCRYPT_ECCKEY_BLOB));
  BCRYPT_ECCKEY_BLOB header{BCRYPT_ECDSA_PUBLIC_P256_MAGIC, kP256PublicKeySize / 2};
  std::memcpy(blob.data(), &header, sizeof header);
  blob.insert(blob.end(), publicKey.begin(), publicKey.end());
  BCRYPT_KEY_HANDLE keyHandle = nullptr;
  if (!CngSucceeded(::BCryptImportKeyPair(algorithm.get(), nullptr, BCRYPT_ECCPUBLIC_BLOB,
                                          &keyHandle, blob.data(), static_cast<ULONG>(blob.size()),
                                          0))) {
    return false;
  }
  UniqueCngKey key(keyHandle);
  return ::BCryptVerifySignature(key.get(), nullptr, Bytes(digest),
                                 static_cast<ULONG>(digest.size()), Bytes(signature),
                                 static_cast<ULONG>(signature.size()), 0) == 0;
}

}  // namespace update
