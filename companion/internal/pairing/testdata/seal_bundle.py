#!/usr/bin/python3
"""Seals a token bundle the way the hosted service does, for the opener's tests.

Reads one JSON object on standard input:
  public_key_pem  the companion's X25519 public key (PEM, SubjectPublicKeyInfo)
  plaintext       the payload text to seal
  info            HKDF info label (default: the shared bundle label)
  salt_len        HKDF salt length in bytes (default 16)
  iv_len          AES-GCM nonce length in bytes (default 12)
and writes the sealed bundle as JSON on standard output.
"""
import base64
import json
import os
import sys

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric.x25519 import X25519PrivateKey
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.hkdf import HKDF

LABEL = "velmarin-connect/pairing-bundle/v1"


def b64url(data: bytes) -> str:
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode("ascii")


def main() -> None:
    req = json.load(sys.stdin)
    recipient = serialization.load_pem_public_key(req["public_key_pem"].encode("ascii"))
    ephemeral = X25519PrivateKey.generate()
    shared = ephemeral.exchange(recipient)
    salt = os.urandom(req.get("salt_len", 16))
    info = req.get("info", LABEL).encode("ascii")
    key = HKDF(algorithm=hashes.SHA256(), length=32, salt=salt or None, info=info).derive(shared)
    iv = os.urandom(req.get("iv_len", 12))
    sealed = AESGCM(key).encrypt(iv, req["plaintext"].encode("utf-8"), None)
    epk = ephemeral.public_key().public_bytes(
        serialization.Encoding.PEM, serialization.PublicFormat.SubjectPublicKeyInfo).decode("ascii")
    json.dump({
        "v": 1,
        "alg": "X25519-HKDF-SHA256-A256GCM",
        "epk": epk,
        "salt": b64url(salt),
        "iv": b64url(iv),
        "tag": b64url(sealed[-16:]),
        "ciphertext": b64url(sealed[:-16]),
    }, sys.stdout)


if __name__ == "__main__":
    main()
