"""Manifest signatures for Lodestar updater: ECDSA over P-256 with SHA-256.

The signature covers the exact bytes of version.txt and is stored beside it as
version.txt.sig: 64 bytes, r then s, each 32 bytes big-endian. The updater is
built with the publisher's public key as 130 hexadecimal digits, the
uncompressed point 04 || X || Y. Private keys are PEM files (PKCS #8).
"""
from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, utils

SIGNATURE_SUFFIX = ".sig"
COORDINATE_SIZE = 32


class KeyFileError(Exception):
    """A key file that cannot be used; the message says why."""


def load_private_key(path):
    try:
        with open(path, "rb") as f:
            key = serialization.load_pem_private_key(f.read(), password=None)
    except OSError as error:
        raise KeyFileError(f"cannot read the key {path}: {error.strerror}") from None
    except (ValueError, TypeError):
        raise KeyFileError(f"{path} is no unencrypted PEM private key") from None
    if not isinstance(key, ec.EllipticCurvePrivateKey) or key.curve.name != "secp256r1":
        raise KeyFileError(f"{path} is not a P-256 (secp256r1) key")
    return key


def generate_private_key():
    return ec.generate_private_key(ec.SECP256R1())


def private_key_pem(key):
    return key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                             serialization.NoEncryption())


def public_key_setting(key):
    """The build setting's value for a private or public key: 04 || X || Y in hex."""
    public = key.public_key() if isinstance(key, ec.EllipticCurvePrivateKey) else key
    return public.public_bytes(serialization.Encoding.X962,
                               serialization.PublicFormat.UncompressedPoint).hex()


def public_key_from_setting(text):
    return ec.EllipticCurvePublicKey.from_encoded_point(ec.SECP256R1(), bytes.fromhex(text))


def sign(key, data):
    """The detached signature of data: r || s, 64 bytes."""
    r, s = utils.decode_dss_signature(key.sign(data, ec.ECDSA(hashes.SHA256())))
    return r.to_bytes(COORDINATE_SIZE, "big") + s.to_bytes(COORDINATE_SIZE, "big")


def verify(public_key, data, signature):
    if len(signature) != 2 * COORDINATE_SIZE:
        return False
    r = int.from_bytes(signature[:COORDINATE_SIZE], "big")
    s = int.from_bytes(signature[COORDINATE_SIZE:], "big")
    try:
        public_key.verify(utils.encode_dss_signature(r, s), data, ec.ECDSA(hashes.SHA256()))
    except InvalidSignature:
        return False
    return True
