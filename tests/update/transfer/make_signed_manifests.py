#!/usr/bin/python3
"""Writes the manifest signature tests' files with tools/signing.py.

usage: make_signed_manifests.py OUTDIR

  publisher.pub               the demo public key, as the build setting holds it
  next.pub                    a key made here: the publisher's next key
  NAME.txt, NAME.txt.sig      a manifest and what is served as its signature:
    signed                    signed with the demo key
    changed_after_signing     "Version" changed after signing
    newline_after_signing     one line end appended after signing
    other_key                 signed with a key made here
    signed_by_next            signed with the next key
    missing_signature         no .sig
    der_signature             the signature in DER, as openssl writes it
    short_signature           the signature without its last byte
    flipped_signature         one bit of s flipped
    without_sha256            signed, but names no SHA256
    sha256_not_a_digest       signed, SHA256 is no digest
"""
import os
import sys

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tools"))
import signing  # noqa: E402
from cryptography.hazmat.primitives import hashes  # noqa: E402
from cryptography.hazmat.primitives.asymmetric import ec  # noqa: E402

DEMO_KEY = os.path.join(SOURCE_DIR, "demo", "DEMO-ONLY-manifest-signing-key.pem")
DIGEST = "f3b3b858a417ff121d8b5f5490ff2a2df271824c4357ce13af00d1d905874db0"


def manifest(version="2.1.0", sha256=DIGEST):
    text = ('{\n  "Version": "%s",\n  "FileName": "Lodestar-%s.zip",\n'
            '  "DownloadLink": "http://127.0.0.1:1/Lodestar-%s.zip",\n'
            '  "ChangeLog": "<p>log</p>"' % (version, version, version))
    if sha256 is not None:
        text += ',\n  "SHA256": "%s"' % sha256
    return (text + "\n}\n").encode()


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    demo = signing.load_private_key(DEMO_KEY)
    other = signing.generate_private_key()
    next_key = signing.generate_private_key()
    with open(os.path.join(out, "publisher.pub"), "w") as f:
        f.write(signing.public_key_setting(demo))
    with open(os.path.join(out, "next.pub"), "w") as f:
        f.write(signing.public_key_setting(next_key))

    good = manifest()
    signature = signing.sign(demo, good)
    flipped = bytearray(signature)
    flipped[40] ^= 0x01
    cases = {
        "signed": (good, signature),
        "changed_after_signing": (manifest(version="2.1.1"), signature),
        "newline_after_signing": (good + b"\n", signature),
        "other_key": (good, signing.sign(other, good)),
        "signed_by_next": (good, signing.sign(next_key, good)),
        "missing_signature": (good, None),
        "der_signature": (good, demo.sign(good, ec.ECDSA(hashes.SHA256()))),
        "short_signature": (good, signature[:-1]),
        "flipped_signature": (good, bytes(flipped)),
        "without_sha256": (manifest(sha256=None), signing.sign(demo, manifest(sha256=None))),
        "sha256_not_a_digest": (manifest(sha256="abc"), signing.sign(demo, manifest(sha256="abc"))),
    }
    for name, (text, sig) in cases.items():
        path = os.path.join(out, name + ".txt")
        with open(path, "wb") as f:
            f.write(text)
        if os.path.exists(path + ".sig"):
            os.remove(path + ".sig")
        if sig is not None:
            with open(path + ".sig", "wb") as f:
                f.write(sig)


if __name__ == "__main__":
    main()
