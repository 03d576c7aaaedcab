#!/usr/bin/python3
"""Writes the certificates of the tests' HTTPS servers, fresh for every run.

usage: make_test_certificates.py OUTDIR

  root.der                     a test root CA; the test prefix trusts it
  trusted.pem, trusted.key     for 127.0.0.1, issued by the root
  other-name.pem, .key         for other-name.invalid, issued by the root
  untrusted.pem, .key          for 127.0.0.1, issued by a root nobody trusts

Names for 127.0.0.1 are given as an IP address and as a DNS name: Windows
matches either, Wine's WinINet only the DNS name.
"""
import datetime
import ipaddress
import os
import sys

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID

LOOPBACK = [x509.DNSName("127.0.0.1"), x509.IPAddress(ipaddress.ip_address("127.0.0.1"))]


def name(common_name):
    return x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, common_name)])


def builder(subject, issuer, public_key):
    now = datetime.datetime.now(datetime.timezone.utc)
    return (x509.CertificateBuilder().subject_name(subject).issuer_name(issuer)
            .public_key(public_key).serial_number(x509.random_serial_number())
            .not_valid_before(now - datetime.timedelta(days=1))
            .not_valid_after(now + datetime.timedelta(days=30)))


def root(common_name):
    key = ec.generate_private_key(ec.SECP256R1())
    certificate = (builder(name(common_name), name(common_name), key.public_key())
                   .add_extension(x509.BasicConstraints(ca=True, path_length=0), critical=True)
                   .add_extension(x509.KeyUsage(False, False, False, False, False, True, True,
                                                False, False), critical=True)
                   .sign(key, hashes.SHA256()))
    return key, certificate


def server(out, file_name, issuer_key, issuer, common_name, names):
    key = ec.generate_private_key(ec.SECP256R1())
    certificate = (builder(name(common_name), issuer.subject, key.public_key())
                   .add_extension(x509.SubjectAlternativeName(names), critical=False)
                   .add_extension(x509.ExtendedKeyUsage([ExtendedKeyUsageOID.SERVER_AUTH]),
                                  critical=False)
                   .sign(issuer_key, hashes.SHA256()))
    with open(os.path.join(out, file_name + ".key"), "wb") as f:
        f.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                  serialization.NoEncryption()))
    with open(os.path.join(out, file_name + ".pem"), "wb") as f:
        f.write(certificate.public_bytes(serialization.Encoding.PEM))


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    root_key, root_certificate = root("Lodestar test root")
    with open(os.path.join(out, "root.der"), "wb") as f:
        f.write(root_certificate.public_bytes(serialization.Encoding.DER))
    server(out, "trusted", root_key, root_certificate, "127.0.0.1", LOOPBACK)
    server(out, "other-name", root_key, root_certificate, "other-name.invalid",
           [x509.DNSName("other-name.invalid")])
    stranger_key, stranger = root("Lodestar untrusted root")
    server(out, "untrusted", stranger_key, stranger, "127.0.0.1", LOOPBACK)


if __name__ == "__main__":
    main()
