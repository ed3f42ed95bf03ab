"""The presence WebSocket of the hosted-service double, with its control routes.

Loaded by hosted_double.py (register(app, state) is called at start).

Service route:
  GET /v1/presence/ws   The Authorization header is checked before the upgrade:
                        "Bearer <access token>" that the double issued (signed
                        by its keys, its issuer, not expired, device not
                        revoked) and, unless configured otherwise, of type
                        "companion". Anything else is refused with a plain
                        HTTP 401 (configurable) and no upgrade. Messages of
                        up to 262144 bytes are accepted. Every received
                        message is recorded and checked as a frame (v 1, id
                        "frm_" + 20 lower-case hex digits, a kind, ts within
                        10 s of now, no "sig", a text message, "presence.hello"
                        first); faults are listed as violations. A
                        "presence.hello" is answered with "presence.ack"
                        (configurable). Pings from the companion are answered;
                        its pongs are recorded as frames of kind "_pong".

Control routes (JSON in and out; `conn` names a connection by its number,
default: the newest open one):
  POST /_fake/presence/config   {auto_ack, ack_delay_ms, session_id, heartbeat_interval_s,
                                 server_time, refuse_status, refuse_all_status, require_typ,
                                 close_on_revoke: {code, reason} | null}
        refuse_status: status for a refused token (401); refuse_all_status: when set,
        every upgrade is declined with it; require_typ: "companion" (default) or null;
        session_id: fixed ack session id (default "ps_<n>"); heartbeat_interval_s: in
        the ack (default 25); close_on_revoke: close the revoked device's live
        connections with this code and reason (default null: keep them open).
  GET  /_fake/presence/config
  POST /_fake/presence/reset    forgets frames, violations, refusals and closed connections
                                (so does the double's POST /_fake/reset); settings stay
  GET  /_fake/presence/connections?min=&timeout_ms=
        waits until at least `min` connections were opened in all, then lists them:
        {id, open, opened_at, closed_at, authorization, claims, frames,
         client_close: {code, reason, initiated: "companion"|"double"} | null,
         double_close: {code, reason} | null, dropped}
  GET  /_fake/presence/frames?kind=&since=&conn=&count=&timeout_ms=
        waits until `count` (default 1) recorded frames match (seq above `since`,
        kind, connection), at most timeout_ms (default 0); answers
        {"frames": [{seq, conn, ts, kind, frame, raw, binary}], "last_seq": N}
  GET  /_fake/presence/violations
  GET  /_fake/presence/refusals        upgrades refused: {seq, status, code, message}
  POST /_fake/presence/send   {conn?, frame?: {t, body, sid, in_reply_to, id, ts, v, sig},
                               raw?: text, size?: n, binary?: bool}
        a frame (id, ts, v filled in when absent), raw text as given, or `size` bytes
        of "x"; answers {"id": frame id, "bytes": n}
  POST /_fake/presence/ping   {conn?, payload?}
  POST /_fake/presence/close  {conn?, code, reason?}  the double closes; it waits for the
                               companion's answer (the connection is dropped after 5 s
                               without one) and answers the connection
  POST /_fake/presence/drop   {conn?}  drops the TCP connection without a close frame
  GET  /_fake/presence/client-close?conn=&timeout_ms=
        waits for the companion's close frame on that connection: {code, reason,
        initiated}; 408 when none came in time
"""

import asyncio
import json
import re
import secrets
import time

from aiohttp import WSMsgType, web

MAX_MESSAGE_BYTES = 262144
FRAME_ID = re.compile(r"^frm_[0-9a-f]{20}$")
TS_TOLERANCE_MS = 10000


def _reply(value, status=200):
    return web.json_response(value, status=status)


def _error(status, code, message):
    return web.json_response({"error": {"code": code, "message": message}}, status=status)


def _new_frame_id():
    return "frm_" + secrets.token_hex(10)


def _now_ms():
    return int(time.time() * 1000)


class Connection:
    def __init__(self, number, ws, request, claims):
        self.id = number
        self.ws = ws
        self.request = request
        self.claims = claims
        self.opened_at = time.time()
        self.closed_at = None
        self.frames = 0
        self.client_close = None
        self.double_close = None
        self.dropped = False
        self.saw_hello = False
        self.closing = None  # cuts off a companion that does not answer the double's close
        self.ended = asyncio.Event()

    @property
    def open(self):
        return self.closed_at is None

    def describe(self):
        return {"id": self.id, "open": self.open, "opened_at": self.opened_at, "closed_at": self.closed_at,
                "authorization": self.request.headers.get("Authorization", ""),
                "claims": self.claims, "frames": self.frames, "client_close": self.client_close,
                "double_close": self.double_close, "dropped": self.dropped}


class PresenceDouble:
    def __init__(self, state):
        self.state = state
        self.config = {"auto_ack": True, "ack_delay_ms": 0, "session_id": None, "heartbeat_interval_s": 25,
                       "server_time": None, "refuse_status": 401, "refuse_all_status": None,
                       "require_typ": "companion", "close_on_revoke": None}
        self.connections = []
        self.frames = []
        self.violations = []
        self.refusals = []
        self.seq = 0
        self.refusal_seq = 0
        self.changed = asyncio.Condition()
        state.on_revoke.append(self.on_revoke)

    # -- bookkeeping ----------------------------------------------------------
    def forget(self):
        """Drops the records; live connections and the settings stay."""
        self.frames.clear()
        self.violations.clear()
        self.refusals.clear()
        self.connections[:] = [c for c in self.connections if c.open]

    async def notify(self):
        async with self.changed:
            self.changed.notify_all()

    async def wait_for(self, predicate, timeout_ms):
        deadline = time.monotonic() + max(0, timeout_ms) / 1000.0
        async with self.changed:
            while not predicate():
                left = deadline - time.monotonic()
                if left <= 0:
                    return False
                try:
                    await asyncio.wait_for(self.changed.wait(), left)
                except asyncio.TimeoutError:
                    return predicate()
            return True

    def violation(self, conn, seq, text):
        self.violations.append({"conn": conn.id, "seq": seq, "violation": text})

    def record(self, conn, raw, binary):
        self.seq += 1
        conn.frames += 1
        entry = {"seq": self.seq, "conn": conn.id, "ts": time.time(), "kind": None, "frame": None,
                 "raw": raw if isinstance(raw, str) else raw.decode("utf-8", "replace"), "binary": binary}
        self.frames.append(entry)
        if binary:
            self.violation(conn, self.seq, "binary message")
        try:
            frame = json.loads(entry["raw"])
        except ValueError:
            self.violation(conn, self.seq, "not JSON")
            return entry
        if not isinstance(frame, dict):
            self.violation(conn, self.seq, "not a JSON object")
            return entry
        entry["frame"] = frame
        kind = frame.get("t")
        entry["kind"] = kind if isinstance(kind, str) else None
        if frame.get("v") != 1 or isinstance(frame.get("v"), bool):
            self.violation(conn, self.seq, "v is not 1")
        if not isinstance(kind, str) or not kind:
            self.violation(conn, self.seq, "t is missing")
        if not isinstance(frame.get("id"), str) or not FRAME_ID.match(frame["id"]):
            self.violation(conn, self.seq, "id is not frm_ and 20 lower-case hex digits")
        ts = frame.get("ts")
        if not isinstance(ts, int) or isinstance(ts, bool) or abs(ts - _now_ms()) > TS_TOLERANCE_MS:
            self.violation(conn, self.seq, "ts is not the current time in milliseconds")
        if "sig" in frame:
            self.violation(conn, self.seq, "sig is set")
        if "body" not in frame:
            self.violation(conn, self.seq, "body is missing")
        if not conn.saw_hello and kind != "presence.hello":
            self.violation(conn, self.seq, "first frame is not presence.hello")
        conn.saw_hello = True
        return entry

    def find(self, number):
        if number is None:
            live = [c for c in self.connections if c.open]
            return live[-1] if live else None
        return next((c for c in self.connections if c.id == int(number)), None)

    def make_frame(self, spec):
        frame = {"v": spec.get("v", 1), "t": spec.get("t", ""), "id": spec.get("id") or _new_frame_id()}
        for key in ("sid", "in_reply_to"):
            if spec.get(key):
                frame[key] = spec[key]
        frame["ts"] = spec.get("ts") or _now_ms()
        frame["body"] = spec.get("body")
        if spec.get("sig"):
            frame["sig"] = spec["sig"]
        return frame

    # -- the service side -----------------------------------------------------
    def authorise(self, request):
        """Returns (claims, None) or (None, refusal response)."""
        cfg = self.config
        if cfg["refuse_all_status"]:
            return None, self.refuse(int(cfg["refuse_all_status"]), "service_unavailable", "presence refused")
        auth = request.headers.get("Authorization", "")
        if not auth.startswith("Bearer ") or not auth[7:].strip():
            return None, self.refuse(cfg["refuse_status"], "auth_token_invalid", "bearer token required")
        try:
            claims = self.state.verify_access_token(auth[7:].strip())
        except Exception as exc:  # noqa: BLE001 - TokenRefused of the double
            return None, self.refuse(cfg["refuse_status"], getattr(exc, "code", "auth_token_invalid"),
                                     getattr(exc, "message", str(exc)))
        if cfg["require_typ"] and claims.get("typ") != cfg["require_typ"]:
            return None, self.refuse(cfg["refuse_status"], "auth_token_invalid",
                                     "presence requires a %s token" % cfg["require_typ"])
        return claims, None

    def refuse(self, status, code, message):
        self.refusal_seq += 1
        self.refusals.append({"seq": self.refusal_seq, "status": status, "code": code, "message": message})
        return _error(status, code, message)

    async def send_ack(self, conn):
        cfg = self.config
        if cfg["ack_delay_ms"]:
            await asyncio.sleep(cfg["ack_delay_ms"] / 1000.0)
        if not conn.open or conn.ws.closed:
            return
        body = {"session_id": cfg["session_id"] or "ps_%d" % conn.id,
                "server_time": cfg["server_time"] if cfg["server_time"] is not None else _now_ms(),
                "heartbeat_interval_s": cfg["heartbeat_interval_s"]}
        try:
            await conn.ws.send_str(json.dumps(self.make_frame({"t": "presence.ack", "body": body})))
        except ConnectionError:
            pass

    async def handle(self, request):
        claims, refusal = self.authorise(request)
        if refusal is not None:
            await self.notify()
            return refusal
        ws = web.WebSocketResponse(max_msg_size=MAX_MESSAGE_BYTES, autoping=False, autoclose=False)
        await ws.prepare(request)
        conn = Connection(len(self.connections) + 1, ws, request, claims)
        self.connections.append(conn)
        await self.notify()
        try:
            while True:
                msg = await ws.receive()
                if msg.type in (WSMsgType.TEXT, WSMsgType.BINARY):
                    entry = self.record(conn, msg.data, msg.type == WSMsgType.BINARY)
                    if entry["kind"] == "presence.hello" and self.config["auto_ack"]:
                        asyncio.ensure_future(self.send_ack(conn))
                elif msg.type == WSMsgType.PING:
                    await ws.pong(msg.data)
                elif msg.type == WSMsgType.PONG:
                    self.seq += 1
                    self.frames.append({"seq": self.seq, "conn": conn.id, "ts": time.time(), "kind": "_pong",
                                        "frame": None, "raw": msg.data.decode("utf-8", "replace"),
                                        "binary": True})
                elif msg.type == WSMsgType.CLOSE:
                    initiated = "double" if conn.double_close else "companion"
                    conn.client_close = {"code": msg.data, "reason": msg.extra or "", "initiated": initiated}
                    await self.notify()
                    if initiated == "companion":
                        code = msg.data if isinstance(msg.data, int) and 1000 <= msg.data < 5000 else 1000
                        await ws.close(code=code)
                    else:
                        ws._closed = True  # our close frame went first; the handshake is complete
                    break
                elif msg.type == WSMsgType.ERROR:
                    self.violation(conn, 0, "receive failed: %s" % msg.data)
                    break
                else:
                    break  # CLOSED: the connection is gone
                await self.notify()
        finally:
            if conn.closing is not None:
                conn.closing.cancel()
            conn.closed_at = time.time()
            conn.ended.set()
            await self.notify()
        return ws

    async def close(self, conn, code, reason):
        """Sends the double's close frame; the companion's answer ends the handler's loop."""
        if conn.double_close is not None or not conn.open:
            return
        conn.double_close = {"code": code, "reason": reason}
        try:
            await conn.ws._writer.close(code, reason.encode("utf-8"))
        except ConnectionError:
            pass
        await self.notify()

        async def cut_off():
            # A companion that never answers the close loses the connection.
            await asyncio.sleep(5)
            if conn.request.transport is not None:
                conn.request.transport.abort()
        conn.closing = asyncio.ensure_future(cut_off())

    def on_revoke(self, device_id):
        spec = self.config["close_on_revoke"]
        if not spec:
            return
        for conn in self.connections:
            if conn.open and conn.claims.get("dev") == device_id:
                asyncio.ensure_future(self.close(conn, int(spec.get("code", 4000)), spec.get("reason", "revoked")))


def register(app, state):
    hub = PresenceDouble(state)
    app["presence_double"] = hub
    # The double's own reset forgets the presence records too.
    reset_rest = state.reset

    def reset_all():
        reset_rest()
        hub.forget()
    state.reset = reset_all

    async def body_of(request):
        try:
            value = await request.json()
        except ValueError:
            value = None
        return value if isinstance(value, dict) else {}

    def target(request, req):
        conn = hub.find(req.get("conn", request.query.get("conn")))
        if conn is None:
            raise web.HTTPNotFound(text=json.dumps({"error": "no such open connection"}),
                                   content_type="application/json")
        return conn

    async def presence_ws(request):
        return await hub.handle(request)

    async def c_config(request):
        req = await body_of(request)
        for key, value in req.items():
            if key not in hub.config:
                return _reply({"error": "unknown setting %s" % key}, 400)
            hub.config[key] = value
        return _reply(hub.config)

    async def c_config_get(request):
        return _reply(hub.config)

    async def c_reset(request):
        hub.forget()
        return _reply({"ok": True})

    async def c_connections(request):
        minimum = int(request.query.get("min", "0"))
        ok = await hub.wait_for(lambda: len(hub.connections) >= minimum, int(request.query.get("timeout_ms", "0")))
        return _reply({"connections": [c.describe() for c in hub.connections], "complete": ok})

    async def c_frames(request):
        kind = request.query.get("kind")
        since = int(request.query.get("since", "0"))
        conn = request.query.get("conn")
        count = int(request.query.get("count", "1"))

        def matching():
            return [f for f in hub.frames if f["seq"] > since and (kind is None or f["kind"] == kind)
                    and (conn is None or f["conn"] == int(conn))]

        await hub.wait_for(lambda: len(matching()) >= count, int(request.query.get("timeout_ms", "0")))
        return _reply({"frames": matching(), "last_seq": hub.seq})

    async def c_violations(request):
        return _reply({"violations": hub.violations})

    async def c_refusals(request):
        return _reply({"refusals": hub.refusals})

    async def c_send(request):
        req = await body_of(request)
        conn = target(request, req)
        frame_id = None
        if "frame" in req:
            frame = hub.make_frame(req["frame"])
            frame_id = frame["id"]
            data = json.dumps(frame)
        elif "size" in req:
            data = "x" * int(req["size"])
        else:
            data = req.get("raw", "")
        if req.get("binary"):
            await conn.ws.send_bytes(data.encode("utf-8"))
        else:
            await conn.ws.send_str(data)
        return _reply({"id": frame_id, "bytes": len(data.encode("utf-8"))})

    async def c_ping(request):
        req = await body_of(request)
        conn = target(request, req)
        await conn.ws.ping(req.get("payload", "").encode("utf-8"))
        return _reply({"ok": True})

    async def c_close(request):
        req = await body_of(request)
        conn = target(request, req)
        await hub.close(conn, int(req["code"]), req.get("reason", ""))
        await hub.wait_for(lambda: not conn.open, 10000)
        return _reply(conn.describe())

    async def c_drop(request):
        req = await body_of(request)
        conn = target(request, req)
        conn.dropped = True
        transport = conn.request.transport
        if transport is not None:
            transport.abort()
        await asyncio.wait_for(conn.ended.wait(), 10)
        return _reply(conn.describe())

    async def c_client_close(request):
        conn = hub.find(request.query.get("conn"))
        if conn is None:
            closed = [c for c in hub.connections]
            conn = closed[-1] if closed else None
        if conn is None:
            return _reply({"error": "no connection"}, 404)
        await hub.wait_for(lambda: conn.client_close is not None, int(request.query.get("timeout_ms", "0")))
        if conn.client_close is None:
            return _reply({"error": "no close frame from the companion", "connection": conn.describe()}, 408)
        return _reply(conn.client_close)

    app.router.add_get("/v1/presence/ws", presence_ws)
    app.router.add_post("/_fake/presence/config", c_config)
    app.router.add_get("/_fake/presence/config", c_config_get)
    app.router.add_post("/_fake/presence/reset", c_reset)
    app.router.add_get("/_fake/presence/connections", c_connections)
    app.router.add_get("/_fake/presence/frames", c_frames)
    app.router.add_get("/_fake/presence/violations", c_violations)
    app.router.add_get("/_fake/presence/refusals", c_refusals)
    app.router.add_post("/_fake/presence/send", c_send)
    app.router.add_post("/_fake/presence/ping", c_ping)
    app.router.add_post("/_fake/presence/close", c_close)
    app.router.add_post("/_fake/presence/drop", c_drop)
    app.router.add_get("/_fake/presence/client-close", c_client_close)
