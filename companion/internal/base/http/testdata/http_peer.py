"""A loopback HTTP and HTTPS peer for the HTTP client tests.

Prints one JSON line: {"port": P, "tls_port": Q, "ca_pem": "..."} and serves until
stdin closes or it is killed.
"""
import asyncio
import base64
import datetime
import json
import os
import ssl
import sys
import tempfile

from aiohttp import web
from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import NameOID
import ipaddress


async def echo(request):
    body = await request.read()
    return web.json_response({
        "method": request.method,
        "path": request.path_qs,
        "headers": [[k, v] for k, v in request.headers.items()],
        "body_b64": base64.b64encode(body).decode(),
    })


async def cookie_set(request):
    resp = web.Response(text="set")
    resp.set_cookie("SID", "abc123", path="/")
    return resp


async def cookie_get(request):
    return web.Response(text=request.headers.get("Cookie", ""))


async def many_bytes(request):
    return web.Response(body=b"x" * int(request.match_info["n"]))


async def redirect(request):
    n = int(request.match_info["n"])
    if n == 0:
        return web.Response(text="done")
    raise web.HTTPFound(f"/redirect/{n - 1}")


async def redirect_file(request):
    raise web.HTTPFound("file:///etc/hostname")


async def slow(request):
    await asyncio.sleep(30)
    return web.Response(text="late")


def make_cert(tmp):
    key = ec.generate_private_key(ec.SECP256R1())
    name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "test peer")])
    now = datetime.datetime.utcnow()
    cert = (x509.CertificateBuilder().subject_name(name).issuer_name(name)
            .public_key(key.public_key()).serial_number(x509.random_serial_number())
            .not_valid_before(now - datetime.timedelta(days=1))
            .not_valid_after(now + datetime.timedelta(days=1))
            .add_extension(x509.SubjectAlternativeName([x509.IPAddress(ipaddress.ip_address("127.0.0.1"))]), False)
            .add_extension(x509.BasicConstraints(ca=True, path_length=None), True)
            .sign(key, hashes.SHA256()))
    cert_pem = cert.public_bytes(serialization.Encoding.PEM)
    key_pem = key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                serialization.NoEncryption())
    cert_path = os.path.join(tmp, "cert.pem")
    key_path = os.path.join(tmp, "key.pem")
    with open(cert_path, "wb") as f:
        f.write(cert_pem)
    with open(key_path, "wb") as f:
        f.write(key_pem)
    return cert_path, key_path, cert_pem.decode()


async def main():
    app = web.Application()
    app.router.add_route("*", "/echo", echo)
    app.router.add_get("/cookie/set", cookie_set)
    app.router.add_get("/cookie/get", cookie_get)
    app.router.add_get("/bytes/{n}", many_bytes)
    app.router.add_get("/redirect/{n}", redirect)
    app.router.add_get("/redirect-file", redirect_file)
    app.router.add_get("/slow", slow)
    runner = web.AppRunner(app)
    await runner.setup()
    plain = web.TCPSite(runner, "127.0.0.1", 0)
    await plain.start()
    with tempfile.TemporaryDirectory() as tmp:
        cert_path, key_path, ca_pem = make_cert(tmp)
        ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        ctx.load_cert_chain(cert_path, key_path)
        tls = web.TCPSite(runner, "127.0.0.1", 0, ssl_context=ctx)
        await tls.start()
    port = plain._server.sockets[0].getsockname()[1]
    tls_port = tls._server.sockets[0].getsockname()[1]
    print(json.dumps({"port": port, "tls_port": tls_port, "ca_pem": ca_pem}), flush=True)
    loop = asyncio.get_running_loop()
    await loop.run_in_executor(None, sys.stdin.read)
    await runner.cleanup()


asyncio.run(main())
