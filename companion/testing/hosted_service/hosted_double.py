#!/usr/bin/python3
"""A stand-in for the Velmarin hosted service, for the companion's tests.

It is written apart from the companion's own code (its own JSON, JWT and
sealing code, on Python's cryptography package) so that a fault on the
companion's side is not mirrored here.

Start:  /usr/bin/python3 hosted_double.py [--port N]
It listens on 127.0.0.1 (a free port unless --port is given) and prints one
JSON line on stdout: {"port": N, "base_url": "http://127.0.0.1:N"}. It stops
on SIGTERM/SIGINT and when its standard input reaches end of file (so it does
not outlive a test that died).

Service routes (what the companion talks to):
  POST /v1/companions/pair/begin        begins a pairing, answers the code
  GET  /v1/companions/pair/status?code= pending / completed (sealed bundle) / refusals
  POST /v1/devices/refresh              rotates refresh tokens; reuse -> 401 "auth_token_reused"
  POST /v1/devices/revoke               Bearer access token + {"device_id"}
  GET  /v1/presence/body-tickets/<t>    Bearer + X-Velmarin-Connect-Session-Id; stored bytes
  GET  /.well-known/jwks.json           the signing keys (ES256, P-256)
Refusals use the service's envelope {"error": {"code": ..., "message": ...}}.

Control routes for tests (JSON in, JSON out):
  POST /_fake/reset                     forget everything but the signing keys and settings
  POST /_fake/config    {issuer, audience, bundle_label, access_ttl_s, refresh_ttl_s,
                         pair_code, pair_ttl_s, poll_after_ms, clock_offset_s}
  GET  /_fake/config
  GET  /_fake/requests?path=&prefix=&since=   recorded service requests (seq, method, path,
                         raw_path, query, headers [[name, value]...], body, body_base64)
  POST /_fake/override  {method?, path, status, body? | body_base64? | json?, content_type?, times?,
                         delay_ms?, pass?}
                         the next `times` (default 1) matching requests get this reply
                         (with pass: the usual reply, after the delay)
  GET  /_fake/pairing/<code>                  the pairing record (public_key_pem, caps, ...)
  POST /_fake/pairing/<code> {mode, companion_id, reply_companion_id, trust_owner_id,
                         access_ttl_s, refresh_ttl_s, expires_at, status_word,
                         error: {status, code, message}}
      mode: "pending" | "completed" | "expired" | "error" | "html" | "status_word" | "broken_bundle"
  POST /_fake/begin/error   {status, code, message}   the next begin is refused so
  POST /_fake/refresh/script [{status, code?, message?, html?}, ...]  queued refusals
  POST /_fake/refresh/issue  {companion_id, trust_owner_id, access_ttl_s, refresh_ttl_s}
                         -> {access_token, refresh_token, ...}: a paired device without pairing
  GET  /_fake/devices                         devices, their tokens and revocation
  POST /_fake/revoke/script  [{status, code?, message?, html?}, ...]
  POST /_fake/tokens    {claims, header, alg, kid, key, signature} -> {"token"}
      claims are merged over defaults (iss, aud, sub, dev, typ, iat, exp); a null value drops
      the claim; "exp_in_s"/"nbf_in_s" set exp/nbf relative to now. alg "ES256" (default),
      "HS256" or any text (signed ES256 but named so); kid null omits it; key "current",
      "other" (an unpublished key) or a published kid; signature "raw" (default) or "der".
  POST /_fake/jwks      {mode?, rotate?, add_key?: {kid, short_coordinate?}}
      mode: "normal" | "404" | "500" | "extra_rsa" | "p384_only" | "no_kid" | "bad_x" |
            "empty" | "not_json"
  GET  /_fake/jwks/stats                      {"fetches": n}
  POST /_fake/tickets   {ticket, body_base64? | body?, session_id?, error?: {status, code, message}}

Extensions: every routes_*.py module beside this file is imported at start and
its register(app, state) is called before the server starts, so other tests'
routes (the presence WebSocket) join without editing this file. `state` is the
DoubleState below; useful members for extensions: record(request, body),
verify_access_token(text) -> claims or raises TokenRefused (.code, .message),
bearer_claims(request), mint_access_token(sub, dev, typ, ttl_s), devices,
on_revoke (callables taking the revoked device id), on_reset (callables run by
/_fake/reset), now(), issuer, audience; and the module function
json_error(status, code, message). Hooks run on the event loop thread and
must not block; schedule coroutines with asyncio.ensure_future.
"""

import argparse
import asyncio
import base64
import binascii
import importlib.util
import json
import os
import secrets
import signal
import sys
import time
import urllib.parse

from aiohttp import web
from cryptography.hazmat.primitives import hashes, hmac, serialization
from cryptography.hazmat.primitives.asymmetric import ec, rsa, x25519
from cryptography.hazmat.primitives.asymmetric.utils import decode_dss_signature
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.hkdf import HKDF

DEFAULT_BUNDLE_LABEL = "velmarin-connect/pairing-bundle/v1"
HERE = os.path.dirname(os.path.abspath(__file__))


def b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode("ascii")


def b64url_decode(text):
    text = text.strip()
    return base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))


def compact_json(value):
    return json.dumps(value, separators=(",", ":")).encode("utf-8")


def json_error(status, code, message):
    err = {}
    if code is not None:
        err["code"] = code
    if message is not None:
        err["message"] = message
    return web.json_response({"error": err}, status=status)


def html_error(status):
    body = "<html><head><title>%d</title></head><body><h1>Bad Gateway</h1></body></html>" % status
    return web.Response(status=status, text=body, content_type="text/html")


def scripted_reply(entry):
    status = int(entry.get("status", 500))
    if entry.get("html"):
        return html_error(status)
    return json_error(status, entry.get("code"), entry.get("message"))


class TokenRefused(Exception):
    def __init__(self, code, message):
        super().__init__(message)
        self.code = code
        self.message = message


class SigningKey:
    def __init__(self, kid, short_coordinate=False):
        self.kid = kid
        self.short_coordinate = short_coordinate
        while True:
            self.private = ec.generate_private_key(ec.SECP256R1())
            nums = self.private.public_key().public_numbers()
            if not short_coordinate or nums.x < (1 << 248):
                break

    def jwk(self, with_kid=True):
        nums = self.private.public_key().public_numbers()
        if self.short_coordinate:
            # An encoder that strips leading zero bytes publishes a 31-byte x.
            xb = nums.x.to_bytes((nums.x.bit_length() + 7) // 8, "big")
        else:
            xb = nums.x.to_bytes(32, "big")
        entry = {"kty": "EC", "crv": "P-256", "use": "sig", "alg": "ES256",
                 "x": b64url(xb), "y": b64url(nums.y.to_bytes(32, "big"))}
        if with_kid:
            entry["kid"] = self.kid
        return entry


def sign_jws(header, claims, key, der=False):
    signing_input = (b64url(compact_json(header)) + "." + b64url(compact_json(claims))).encode("ascii")
    der_sig = key.sign(signing_input, ec.ECDSA(hashes.SHA256()))
    if der:
        sig = der_sig
    else:
        r, s = decode_dss_signature(der_sig)
        sig = r.to_bytes(32, "big") + s.to_bytes(32, "big")
    return signing_input.decode("ascii") + "." + b64url(sig)


def sign_hs256(header, claims, secret):
    signing_input = (b64url(compact_json(header)) + "." + b64url(compact_json(claims))).encode("ascii")
    mac = hmac.HMAC(secret, hashes.SHA256())
    mac.update(signing_input)
    return signing_input.decode("ascii") + "." + b64url(mac.finalize())


def verify_jws(token, keys):
    """Checks an ES256 token against the given SigningKeys; returns the claims."""
    parts = token.split(".")
    if len(parts) != 3:
        raise TokenRefused("auth_token_invalid", "malformed token")
    try:
        header = json.loads(b64url_decode(parts[0]))
        claims = json.loads(b64url_decode(parts[1]))
        sig = b64url_decode(parts[2])
    except (ValueError, binascii.Error):
        raise TokenRefused("auth_token_invalid", "malformed token")
    if not isinstance(header, dict) or header.get("alg") != "ES256" or len(sig) != 64:
        raise TokenRefused("auth_token_invalid", "unsupported token")
    from cryptography.hazmat.primitives.asymmetric.utils import encode_dss_signature
    der = encode_dss_signature(int.from_bytes(sig[:32], "big"), int.from_bytes(sig[32:], "big"))
    signing_input = (parts[0] + "." + parts[1]).encode("ascii")
    for key in keys:
        if header.get("kid") not in (None, key.kid):
            continue
        try:
            key.private.public_key().verify(der, signing_input, ec.ECDSA(hashes.SHA256()))
            return claims
        except Exception:  # noqa: BLE001 - any failure is a bad signature
            continue
    raise TokenRefused("auth_token_invalid", "bad signature")


def seal_bundle(public_key_pem, payload, label):
    """Seals payload (a dict) to an X25519 public key the way the service does."""
    peer = serialization.load_pem_public_key(public_key_pem.encode("ascii"))
    if not isinstance(peer, x25519.X25519PublicKey):
        raise ValueError("public key is not x25519")
    eph = x25519.X25519PrivateKey.generate()
    shared = eph.exchange(peer)
    salt = secrets.token_bytes(16)
    key = HKDF(algorithm=hashes.SHA256(), length=32, salt=salt, info=label.encode("ascii")).derive(shared)
    iv = secrets.token_bytes(12)
    sealed = AESGCM(key).encrypt(iv, compact_json(payload), None)
    epk = eph.public_key().public_bytes(serialization.Encoding.PEM,
                                        serialization.PublicFormat.SubjectPublicKeyInfo).decode("ascii")
    return {"v": 1, "alg": "X25519-HKDF-SHA256-A256GCM", "epk": epk, "salt": b64url(salt),
            "iv": b64url(iv), "tag": b64url(sealed[-16:]), "ciphertext": b64url(sealed[:-16])}


class DoubleState:
    def __init__(self):
        self.issuer = ""  # set to the base address once the port is known
        self.audience = "velmarin-connect"
        self.bundle_label = DEFAULT_BUNDLE_LABEL
        self.access_ttl_s = 900
        self.refresh_ttl_s = 30 * 24 * 3600
        self.pair_code = "ABC-123"
        self.pair_ttl_s = 600
        self.poll_after_ms = 5000
        self.clock_offset_s = 0.0
        self.keys = [SigningKey("key-1")]
        self.other_key = SigningKey("unpublished")
        self.jwks_mode = "normal"
        self.jwks_fetches = 0
        self.on_revoke = []
        self.on_reset = []
        self._key_seq = 1
        self.reset()

    def reset(self):
        self.requests = []
        self.seq = 0
        self.overrides = []
        self.pairings = {}
        self.pairing_seq = 0
        self.begin_error = None
        self.refresh_script = []
        self.revoke_script = []
        self.devices = {}          # companion id -> {trust_owner_id, refresh_token, revoked, ...}
        self.refresh_tokens = {}   # token -> {device, expires_at, state: live|used|dead}
        self.tickets = {}
        self.device_seq = 0
        for hook in list(getattr(self, "on_reset", [])):
            hook()

    # -- time ---------------------------------------------------------------
    def now(self):
        return time.time() + self.clock_offset_s

    def now_ms(self):
        return int(self.now() * 1000)

    # -- recording ----------------------------------------------------------
    def record(self, request, body):
        self.seq += 1
        raw_path = request.rel_url.raw_path
        entry = {
            "seq": self.seq, "ts": time.time(), "method": request.method,
            "path": urllib.parse.unquote(raw_path), "raw_path": raw_path,
            "query": request.rel_url.raw_query_string,
            "headers": [[k, v] for k, v in request.headers.items()],
            "body": body.decode("utf-8", "replace"), "body_base64": base64.b64encode(body).decode("ascii"),
        }
        self.requests.append(entry)
        return entry

    # -- tokens -------------------------------------------------------------
    def current_key(self):
        return self.keys[-1]

    def mint_access_token(self, sub, dev, typ, ttl_s=None, extra=None):
        now = int(self.now())
        claims = {"iss": self.issuer, "aud": self.audience, "sub": sub, "dev": dev, "typ": typ,
                  "iat": now, "exp": now + int(self.access_ttl_s if ttl_s is None else ttl_s),
                  "jti": secrets.token_hex(8)}
        if extra:
            claims.update(extra)
        key = self.current_key()
        return sign_jws({"alg": "ES256", "typ": "JWT", "kid": key.kid}, claims, key.private)

    def verify_access_token(self, token):
        claims = verify_jws(token, self.keys)
        exp = claims.get("exp")
        if isinstance(exp, (int, float)) and self.now() >= exp:
            raise TokenRefused("auth_token_expired", "access token expired")
        if claims.get("iss") != self.issuer:
            raise TokenRefused("auth_token_invalid", "wrong issuer")
        dev = claims.get("dev")
        device = self.devices.get(dev)
        if device is not None and device["revoked"]:
            raise TokenRefused("auth_token_invalid", "device revoked")
        return claims

    def bearer_claims(self, request):
        auth = request.headers.get("Authorization", "")
        if not auth.startswith("Bearer ") or not auth[7:]:
            raise TokenRefused("auth_token_invalid", "bearer token required")
        return self.verify_access_token(auth[7:])

    def issue_device(self, companion_id, trust_owner_id, access_ttl_s=None, refresh_ttl_s=None):
        device = self.devices.get(companion_id)
        if device is None:
            device = {"companion_id": companion_id, "trust_owner_id": trust_owner_id, "revoked": False,
                      "refresh_token": "", "refreshes": 0}
            self.devices[companion_id] = device
        device["trust_owner_id"] = trust_owner_id
        device["revoked"] = False
        access_ttl = int(self.access_ttl_s if access_ttl_s is None else access_ttl_s)
        refresh_ttl = int(self.refresh_ttl_s if refresh_ttl_s is None else refresh_ttl_s)
        device["access_ttl_s"] = access_ttl
        device["refresh_ttl_s"] = refresh_ttl
        return self.rotate(device)

    def rotate(self, device):
        old = device.get("refresh_token")
        if old and old in self.refresh_tokens:
            self.refresh_tokens[old]["state"] = "used"
        token = "rt_" + secrets.token_hex(20)
        self.refresh_tokens[token] = {"device": device["companion_id"], "state": "live",
                                      "expires_at": self.now() + device["refresh_ttl_s"]}
        device["refresh_token"] = token
        access = self.mint_access_token(device["trust_owner_id"], device["companion_id"], "companion",
                                        device["access_ttl_s"])
        device["access_token"] = access
        return {"access_token": access, "access_token_expires_in": device["access_ttl_s"],
                "refresh_token": token, "refresh_token_expires_in": device["refresh_ttl_s"]}

    def revoke_device(self, companion_id):
        device = self.devices.get(companion_id)
        if device is None:
            return
        device["revoked"] = True
        for entry in self.refresh_tokens.values():
            if entry["device"] == companion_id:
                entry["state"] = "dead"
        for hook in list(self.on_revoke):
            hook(companion_id)

    # -- key set ------------------------------------------------------------
    def next_kid(self):
        self._key_seq += 1
        return "key-%d" % self._key_seq

    def jwks_document(self):
        mode = self.jwks_mode
        if mode == "p384_only":
            nums = ec.generate_private_key(ec.SECP384R1()).public_key().public_numbers()
            return {"keys": [{"kty": "EC", "crv": "P-384", "kid": "p384",
                              "x": b64url(nums.x.to_bytes(48, "big")), "y": b64url(nums.y.to_bytes(48, "big"))}]}
        if mode == "empty":
            return {"keys": []}
        keys = [k.jwk(with_kid=(mode != "no_kid")) for k in self.keys]
        if mode == "extra_rsa":
            nums = rsa.generate_private_key(65537, 2048).public_key().public_numbers()
            keys.insert(0, {"kty": "RSA", "kid": "rsa-1", "n": b64url(nums.n.to_bytes(256, "big")), "e": "AQAB"})
        if mode == "bad_x":
            keys.append({"kty": "EC", "crv": "P-256", "kid": "broken", "x": "not+base64url", "y": "AAAA"})
        return {"keys": keys}


async def read_json(request, body):
    if request.headers.get("Content-Type", "").split(";")[0].strip() != "application/json":
        raise web.HTTPBadRequest(text="content type must be application/json")
    try:
        value = json.loads(body.decode("utf-8"))
    except ValueError:
        raise web.HTTPBadRequest(text="body is not JSON")
    if not isinstance(value, dict):
        raise web.HTTPBadRequest(text="body is not a JSON object")
    return value


def make_app(state):
    app = web.Application(client_max_size=16 * 1024 * 1024)
    routes = web.RouteTableDef()

    @web.middleware
    async def record_and_override(request, handler):
        if request.path.startswith("/_fake/"):
            return await handler(request)
        body = await request.read()
        request["body"] = body
        state.record(request, body)
        for ov in state.overrides:
            if ov["path"] == request.path and ov.get("method", request.method).upper() == request.method:
                ov["times"] -= 1
                if ov["times"] <= 0:
                    state.overrides.remove(ov)
                if ov.get("delay_ms"):
                    await asyncio.sleep(ov["delay_ms"] / 1000.0)
                if ov.get("pass"):
                    break
                if "json" in ov:
                    data = compact_json(ov["json"])
                elif "body_base64" in ov:
                    data = base64.b64decode(ov["body_base64"])
                else:
                    data = ov.get("body", "").encode("utf-8")
                return web.Response(status=int(ov.get("status", 200)), body=data,
                                    content_type=ov.get("content_type", "application/json"))
        try:
            return await handler(request)
        except web.HTTPBadRequest as exc:
            return json_error(400, "bad_request", exc.text)

    # -- pairing --------------------------------------------------------------
    @routes.post("/v1/companions/pair/begin")
    async def pair_begin(request):
        if "Authorization" in request.headers:
            return json_error(400, "bad_request", "begin takes no authorization")
        req = await read_json(request, request["body"])
        if state.begin_error is not None:
            err, state.begin_error = state.begin_error, None
            return scripted_reply(err)
        for key in ("display_name", "platform", "public_key_pem"):
            if not isinstance(req.get(key), str) or not req[key].strip():
                return json_error(400, "bad_request", "%s is required" % key)
        caps = req.get("caps")
        if caps is not None and (not isinstance(caps, list) or not all(isinstance(c, str) for c in caps)):
            return json_error(400, "bad_request", "caps must be a list of texts")
        try:
            pub = serialization.load_pem_public_key(req["public_key_pem"].encode("ascii"))
        except ValueError:
            pub = None
        if not isinstance(pub, x25519.X25519PublicKey):
            return json_error(400, "bad_request", "public_key_pem must be an X25519 public key")
        state.pairing_seq += 1
        code = state.pair_code
        pairing = {"pairing_id": "pair_%d" % state.pairing_seq, "code": code,
                   "display_name": req["display_name"], "platform": req["platform"],
                   "agent_version": req.get("agent_version"), "caps": caps,
                   "public_key_pem": req["public_key_pem"],
                   "expires_at": state.now_ms() + int(state.pair_ttl_s * 1000), "mode": "pending"}
        state.pairings[code] = pairing
        return web.json_response({"pairing_id": pairing["pairing_id"], "code": code,
                                  "expires_at": pairing["expires_at"], "poll_after_ms": state.poll_after_ms})

    @routes.get("/v1/companions/pair/status")
    async def pair_status(request):
        if request["body"] or "Content-Type" in request.headers:
            return json_error(400, "bad_request", "status takes no body")
        code = request.query.get("code", "")
        pairing = state.pairings.get(code)
        if pairing is None:
            return json_error(404, "pair_code_invalid", "pairing code not found")
        mode = pairing["mode"]
        if mode == "pending" and state.now_ms() >= pairing["expires_at"]:
            mode = "expired"
        if mode == "expired":
            return json_error(410, "pair_code_expired", "pairing code expired")
        if mode == "error":
            return scripted_reply(pairing.get("error") or {})
        if mode == "html":
            return html_error(502)
        if mode == "status_word":
            return web.json_response({"status": pairing.get("status_word", "approved"),
                                      "expires_at": pairing["expires_at"]})
        if mode == "pending":
            return web.json_response({"status": "pending", "expires_at": pairing["expires_at"],
                                      "poll_after_ms": state.poll_after_ms})
        # completed (or broken_bundle): the bundle is made once and answered again on later polls.
        if "bundle" not in pairing:
            state.device_seq += 1
            companion_id = pairing.get("companion_id") or "cmp_%d" % state.device_seq
            owner = pairing.get("trust_owner_id", "owner_1")
            tokens = state.issue_device(companion_id, owner, pairing.get("access_ttl_s"),
                                        pairing.get("refresh_ttl_s"))
            payload = {"companion_id": companion_id, "trust_owner_id": owner, **tokens,
                       "issued_at": state.now_ms()}
            bundle = seal_bundle(pairing["public_key_pem"], payload, state.bundle_label)
            if mode == "broken_bundle":
                ct = bytearray(b64url_decode(bundle["ciphertext"]))
                ct[0] ^= 0x01
                bundle["ciphertext"] = b64url(bytes(ct))
            pairing["bundle"] = bundle
            pairing["payload"] = payload
            pairing["delivered_companion_id"] = companion_id
        reply = {"status": "completed", "expires_at": pairing["expires_at"]}
        reply_id = pairing.get("reply_companion_id", pairing["delivered_companion_id"])
        if reply_id:
            reply["companion_id"] = reply_id
        reply["sealed_token_bundle"] = pairing["bundle"]
        return web.json_response(reply)

    # -- tokens ---------------------------------------------------------------
    @routes.post("/v1/devices/refresh")
    async def refresh(request):
        if "Authorization" in request.headers:
            return json_error(400, "bad_request", "refresh takes no authorization")
        req = await read_json(request, request["body"])
        if state.refresh_script:
            return scripted_reply(state.refresh_script.pop(0))
        token = req.get("refresh_token")
        if not isinstance(token, str) or not token:
            return json_error(400, "bad_request", "refresh_token is required")
        entry = state.refresh_tokens.get(token)
        if entry is None or entry["state"] == "dead":
            return json_error(401, "auth_token_invalid", "refresh token invalid")
        device = state.devices[entry["device"]]
        if entry["state"] == "used":
            # A rotated token came back: the family is burnt, the device must pair again.
            for other in state.refresh_tokens.values():
                if other["device"] == entry["device"]:
                    other["state"] = "dead"
            return json_error(401, "auth_token_reused", "refresh token reused")
        if state.now() >= entry["expires_at"]:
            return json_error(401, "auth_token_expired", "refresh token expired")
        if device["revoked"]:
            return json_error(401, "auth_token_invalid", "device revoked")
        device["refreshes"] += 1
        return web.json_response(state.rotate(device))

    @routes.post("/v1/devices/revoke")
    async def revoke(request):
        try:
            claims = state.bearer_claims(request)
        except TokenRefused as exc:
            return json_error(401, exc.code, exc.message)
        req = await read_json(request, request["body"])
        if state.revoke_script:
            return scripted_reply(state.revoke_script.pop(0))
        device_id = req.get("device_id") or claims.get("dev")
        device = state.devices.get(device_id)
        if device is None:
            return json_error(404, "device_not_found", "device not found")
        if device["revoked"]:
            return json_error(409, "device_revoked", "device already revoked")
        state.revoke_device(device_id)
        return web.json_response({"ok": True})

    @routes.get("/v1/presence/body-tickets/{tail:.*}")
    async def body_ticket(request):
        try:
            state.bearer_claims(request)
        except TokenRefused as exc:
            return json_error(401, exc.code, exc.message)
        if "X-Velmarin-Connect-Session-Id" not in request.headers:
            return json_error(400, "bad_request", "session id header is required")
        raw = request.rel_url.raw_path[len("/v1/presence/body-tickets/"):]
        if "/" in raw:
            return json_error(404, "ticket_not_found", "ticket not found")
        ticket = urllib.parse.unquote(raw)
        entry = state.tickets.get(ticket)
        if entry is None:
            return json_error(404, "ticket_not_found", "ticket not found")
        if entry.get("error"):
            return scripted_reply(entry["error"])
        sid = entry.get("session_id")
        if sid is not None and request.headers["X-Velmarin-Connect-Session-Id"] != sid:
            return json_error(403, "session_mismatch", "ticket belongs to another session")
        return web.Response(body=entry["body"], content_type="application/octet-stream")

    @routes.get("/.well-known/jwks.json")
    async def jwks(request):
        state.jwks_fetches += 1
        mode = state.jwks_mode
        if mode in ("404", "500"):
            return web.Response(status=int(mode), text="no key set here\n")
        if mode == "not_json":
            return web.Response(text="<html>keys</html>", content_type="text/html")
        return web.json_response(state.jwks_document())

    # -- control --------------------------------------------------------------
    async def control_json(request):
        body = await request.read()
        if not body:
            return {}
        return json.loads(body.decode("utf-8"))

    @routes.post("/_fake/reset")
    async def c_reset(request):
        state.reset()
        return web.json_response({"ok": True})

    config_keys = ("issuer", "audience", "bundle_label", "access_ttl_s", "refresh_ttl_s", "pair_code",
                   "pair_ttl_s", "poll_after_ms", "clock_offset_s")

    @routes.post("/_fake/config")
    async def c_config(request):
        req = await control_json(request)
        for key in config_keys:
            if key in req:
                setattr(state, key, req[key])
        return web.json_response({k: getattr(state, k) for k in config_keys})

    @routes.get("/_fake/config")
    async def c_config_get(request):
        return web.json_response({k: getattr(state, k) for k in config_keys})

    @routes.get("/_fake/requests")
    async def c_requests(request):
        path = request.query.get("path")
        prefix = request.query.get("prefix")
        since = int(request.query.get("since", "0"))
        out = [r for r in state.requests if r["seq"] > since
               and (path is None or r["path"] == path)
               and (prefix is None or r["path"].startswith(prefix))]
        return web.json_response({"requests": out})

    @routes.post("/_fake/override")
    async def c_override(request):
        req = await control_json(request)
        req["times"] = int(req.get("times", 1))
        state.overrides.append(req)
        return web.json_response({"ok": True})

    @routes.get("/_fake/pairing/{code}")
    async def c_pairing_get(request):
        pairing = state.pairings.get(request.match_info["code"])
        if pairing is None:
            return web.json_response({"error": "no such pairing"}, status=404)
        return web.json_response(pairing)

    @routes.post("/_fake/pairing/{code}")
    async def c_pairing(request):
        code = request.match_info["code"]
        pairing = state.pairings.get(code)
        if pairing is None:
            return web.json_response({"error": "no such pairing"}, status=404)
        req = await control_json(request)
        if req.get("mode") in ("completed", "broken_bundle") and pairing["mode"] != req.get("mode"):
            pairing.pop("bundle", None)
        pairing.update(req)
        return web.json_response(pairing)

    @routes.post("/_fake/begin/error")
    async def c_begin_error(request):
        state.begin_error = await control_json(request)
        return web.json_response({"ok": True})

    @routes.post("/_fake/refresh/script")
    async def c_refresh_script(request):
        state.refresh_script.extend(await control_json(request))
        return web.json_response({"queued": len(state.refresh_script)})

    @routes.post("/_fake/revoke/script")
    async def c_revoke_script(request):
        state.revoke_script.extend(await control_json(request))
        return web.json_response({"queued": len(state.revoke_script)})

    @routes.post("/_fake/refresh/issue")
    async def c_refresh_issue(request):
        req = await control_json(request)
        state.device_seq += 1
        companion_id = req.get("companion_id") or "cmp_%d" % state.device_seq
        tokens = state.issue_device(companion_id, req.get("trust_owner_id", "owner_1"),
                                    req.get("access_ttl_s"), req.get("refresh_ttl_s"))
        return web.json_response({"companion_id": companion_id, **tokens})

    @routes.get("/_fake/devices")
    async def c_devices(request):
        return web.json_response({"devices": state.devices})

    @routes.post("/_fake/tokens")
    async def c_tokens(request):
        req = await control_json(request)
        now = int(state.now())
        claims = {"iss": state.issuer, "aud": state.audience, "sub": "owner_1", "dev": "dev_1",
                  "typ": "mobile", "iat": now, "exp": now + int(state.access_ttl_s)}
        for key, value in (req.get("claims") or {}).items():
            if value is None:
                claims.pop(key, None)
            else:
                claims[key] = value
        if "exp_in_s" in req:
            claims["exp"] = now + int(req["exp_in_s"])
        if "nbf_in_s" in req:
            claims["nbf"] = now + int(req["nbf_in_s"])
        key_name = req.get("key", "current")
        if key_name == "current":
            key = state.current_key()
        elif key_name == "other":
            key = state.other_key
        else:
            key = next((k for k in state.keys if k.kid == key_name), None)
            if key is None:
                return web.json_response({"error": "no such key"}, status=404)
        alg = req.get("alg", "ES256")
        header = {"alg": alg, "typ": "JWT"}
        kid = req.get("kid", key.kid)
        if kid is not None:
            header["kid"] = kid
        header.update(req.get("header") or {})
        if alg == "HS256":
            token = sign_hs256(header, claims, b"velmarin-double-hmac-secret")
        else:
            token = sign_jws(header, claims, key.private, der=req.get("signature") == "der")
        return web.json_response({"token": token, "claims": claims, "header": header})

    @routes.post("/_fake/jwks")
    async def c_jwks(request):
        req = await control_json(request)
        if "mode" in req:
            state.jwks_mode = req["mode"]
        if req.get("rotate"):
            state.keys = [SigningKey(state.next_kid())]
        if req.get("add_key"):
            spec = req["add_key"]
            state.keys.append(SigningKey(spec.get("kid") or state.next_kid(),
                                         short_coordinate=bool(spec.get("short_coordinate"))))
        return web.json_response({"mode": state.jwks_mode, "kids": [k.kid for k in state.keys],
                                  "document": state.jwks_document()})

    @routes.get("/_fake/jwks/stats")
    async def c_jwks_stats(request):
        return web.json_response({"fetches": state.jwks_fetches})

    @routes.post("/_fake/tickets")
    async def c_tickets(request):
        req = await control_json(request)
        if "body_base64" in req:
            body = base64.b64decode(req["body_base64"])
        else:
            body = req.get("body", "").encode("utf-8")
        state.tickets[req["ticket"]] = {"body": body, "session_id": req.get("session_id"),
                                        "error": req.get("error")}
        return web.json_response({"ok": True})

    app.middlewares.append(record_and_override)
    app.add_routes(routes)
    return app


def load_extensions(app, state):
    for name in sorted(os.listdir(HERE)):
        if not (name.startswith("routes_") and name.endswith(".py")):
            continue
        spec = importlib.util.spec_from_file_location(name[:-3], os.path.join(HERE, name))
        module = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(module)
        module.register(app, state)


async def serve(port, watch_stdin):
    import socket
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(("127.0.0.1", port))
    port = sock.getsockname()[1]
    state = DoubleState()
    state.issuer = "http://127.0.0.1:%d" % port
    app = make_app(state)
    load_extensions(app, state)
    runner = web.AppRunner(app, access_log=None)
    await runner.setup()
    await web.SockSite(runner, sock).start()

    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, stop.set)
    if watch_stdin:
        # End of standard input means the test that started us is gone.
        def on_stdin():
            if not os.read(sys.stdin.fileno(), 4096):
                stop.set()
        try:
            loop.add_reader(sys.stdin.fileno(), on_stdin)
        except (OSError, ValueError, PermissionError):
            pass

    sys.stdout.write(json.dumps({"port": port, "base_url": "http://127.0.0.1:%d" % port}) + "\n")
    sys.stdout.flush()
    await stop.wait()
    await runner.cleanup()


def main():
    parser = argparse.ArgumentParser(description="hosted-service double for tests")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--no-stdin-watch", action="store_true",
                        help="keep running when standard input closes")
    args = parser.parse_args()
    asyncio.run(serve(args.port, not args.no_stdin_watch))


if __name__ == "__main__":
    main()
