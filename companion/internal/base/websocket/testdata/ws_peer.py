"""A WebSocket peer for the client's tests (aiohttp, Debian's /usr/bin/python3).

Serves plain and TLS on 127.0.0.1 with ports chosen by the system, and prints one
JSON line: {"port": P, "tls_port": Q, "ca_pem": "...", "other_tls_port": R,
"other_ca_pem": "..."}. Each TLS certificate is made at start by a throwaway CA:
port Q's for the names "localhost" and 127.0.0.1, port R's for "other.test" only.
The peer ends when its standard input closes.

Routes (query parameters in brackets):
  /headers                 sends the upgrade request's headers as one JSON text
  /send [size, binary, key] sends one message of `size` bytes, then records the
                           client's close under `key`
  /close [code, reason]    closes at once with this code and reason
  /refuse [status]         declines the upgrade with this HTTP status
  /record [key]            reads until the client closes and records its close
  /report [key]            sends the close recorded under `key` as JSON
                           {"code": C, "reason": R}, waiting up to 10 s for it
  /ping [payload]          pings the client and sends "pong:<payload>" once the
                           pong arrives
  /stall                   accepts and never reads again
"""

import asyncio
import datetime
import json
import os
import shutil
import ssl
import sys
import tempfile

from aiohttp import WSMsgType, web
from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import NameOID
import ipaddress

closes = {}
close_event = asyncio.Event()


def make_tls(folder, names):
    now = datetime.datetime.utcnow()
    ca_key = ec.generate_private_key(ec.SECP256R1())
    ca_name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "ws test CA")])
    ca = (x509.CertificateBuilder().subject_name(ca_name).issuer_name(ca_name)
          .public_key(ca_key.public_key()).serial_number(x509.random_serial_number())
          .not_valid_before(now - datetime.timedelta(days=1))
          .not_valid_after(now + datetime.timedelta(days=2))
          .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
          .sign(ca_key, hashes.SHA256()))
    key = ec.generate_private_key(ec.SECP256R1())
    leaf = (x509.CertificateBuilder()
            .subject_name(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "localhost")]))
            .issuer_name(ca_name).public_key(key.public_key())
            .serial_number(x509.random_serial_number())
            .not_valid_before(now - datetime.timedelta(days=1))
            .not_valid_after(now + datetime.timedelta(days=2))
            .add_extension(x509.SubjectAlternativeName(names), critical=False)
            .sign(ca_key, hashes.SHA256()))
    cert_path = os.path.join(folder, "leaf.pem")
    key_path = os.path.join(folder, "leaf.key")
    with open(cert_path, "wb") as f:
        f.write(leaf.public_bytes(serialization.Encoding.PEM))
    with open(key_path, "wb") as f:
        f.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                  serialization.NoEncryption()))
    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ctx.load_cert_chain(cert_path, key_path)
    shutil.rmtree(folder)
    return ctx, ca.public_bytes(serialization.Encoding.PEM).decode()


async def record_close(ws, key):
    """Reads until the client's close frame and records its code and reason."""
    while True:
        msg = await ws.receive()
        if msg.type == WSMsgType.CLOSE:
            closes[key] = {"code": msg.data, "reason": msg.extra or ""}
            break
        if msg.type in (WSMsgType.CLOSED, WSMsgType.ERROR, WSMsgType.CLOSING):
            closes[key] = {"code": ws.close_code or 0, "reason": ""}
            break
    close_event.set()
    await ws.close()


def new_ws():
    return web.WebSocketResponse(max_msg_size=262144, autoclose=False)


async def headers(request):
    ws = new_ws()
    await ws.prepare(request)
    await ws.send_str(json.dumps({k: v for k, v in request.headers.items()}))
    await record_close(ws, request.query.get("key", "headers"))
    return ws


async def send(request):
    ws = new_ws()
    await ws.prepare(request)
    size = int(request.query["size"])
    if request.query.get("binary") == "1":
        await ws.send_bytes(b"b" * size)
    else:
        await ws.send_str("a" * size)
    await record_close(ws, request.query.get("key", "send"))
    return ws


async def close(request):
    ws = web.WebSocketResponse()
    await ws.prepare(request)
    await ws.close(code=int(request.query["code"]), message=request.query.get("reason", "").encode())
    return ws


async def refuse(request):
    return web.Response(status=int(request.query.get("status", "401")), text="refused")


async def record(request):
    ws = new_ws()
    await ws.prepare(request)
    await record_close(ws, request.query["key"])
    return ws


async def report(request):
    key = request.query["key"]
    ws = new_ws()
    await ws.prepare(request)
    deadline = asyncio.get_running_loop().time() + 10
    while key not in closes and asyncio.get_running_loop().time() < deadline:
        close_event.clear()
        try:
            await asyncio.wait_for(close_event.wait(), 0.2)
        except asyncio.TimeoutError:
            pass
    await ws.send_str(json.dumps(closes.get(key, {"code": -1, "reason": "not recorded"})))
    await record_close(ws, "report")
    return ws


async def ping(request):
    ws = web.WebSocketResponse(autoping=False, autoclose=False)
    await ws.prepare(request)
    payload = request.query.get("payload", "hi").encode()
    await ws.ping(payload)
    while True:
        msg = await ws.receive()
        if msg.type == WSMsgType.PONG:
            await ws.send_str("pong:" + msg.data.decode())
            continue
        if msg.type in (WSMsgType.CLOSE, WSMsgType.CLOSED, WSMsgType.ERROR):
            break
    await ws.close()
    return ws


async def stall(request):
    ws = new_ws()
    await ws.prepare(request)
    request.transport.pause_reading()
    await asyncio.sleep(3600)
    return ws


async def main():
    app = web.Application()
    for path, handler in (("/headers", headers), ("/send", send), ("/close", close), ("/refuse", refuse),
                          ("/record", record), ("/report", report), ("/ping", ping), ("/stall", stall)):
        app.router.add_get(path, handler)
    runner = web.AppRunner(app, handle_signals=False)
    await runner.setup()
    plain = web.TCPSite(runner, "127.0.0.1", 0)
    await plain.start()
    tls_ctx, ca_pem = make_tls(tempfile.mkdtemp(prefix="ws_peer_"), [
        x509.DNSName("localhost"), x509.IPAddress(ipaddress.ip_address("127.0.0.1"))])
    tls = web.TCPSite(runner, "127.0.0.1", 0, ssl_context=tls_ctx)
    await tls.start()
    other_ctx, other_ca_pem = make_tls(tempfile.mkdtemp(prefix="ws_peer_"), [x509.DNSName("other.test")])
    other = web.TCPSite(runner, "127.0.0.1", 0, ssl_context=other_ctx)
    await other.start()
    print(json.dumps({
        "port": plain._server.sockets[0].getsockname()[1],
        "tls_port": tls._server.sockets[0].getsockname()[1],
        "ca_pem": ca_pem,
        "other_tls_port": other._server.sockets[0].getsockname()[1],
        "other_ca_pem": other_ca_pem,
    }), flush=True)
    # Runs until the test kills it, or its standard input closes.
    loop = asyncio.get_running_loop()
    stdin_closed = loop.create_future()
    loop.add_reader(sys.stdin.fileno(), lambda: stdin_closed.done() or
                    (not os.read(sys.stdin.fileno(), 1024) and stdin_closed.set_result(None)))
    await stdin_closed
    await runner.cleanup()


if __name__ == "__main__":
    asyncio.run(main())
