// ECDSA signatures over the curve P-256 with SHA-256, checked by the system's
// cryptography (CNG).
#pragma once

#include <cstddef>
#include <string>

namespace update {

// A public key: the coordinates X then Y, 32 bytes each, big-endian.
inline constexpr std::size_t kP256PublicKeySize = 64;
// A signature: r then s, 32 bytes each, big-endian.
inline constexpr std::size_t kP256SignatureSize = 64;

// True when signature is a valid signature of message's SHA-256 digest under
// publicKey. Keys and signatures of another size, a key that is no point of
// the curve, and any failure of the system's provider give false.
bool VerifyEcdsaP256Sha256(const std::string& publicKey, const std::string& message,
                           const std::string& signature);

}  // namespace update
