/*
 * Runs one connection from start to end on the calling thread: it reads a probe, checks it, has
 * the hooks authorise it, answers, then passes later frames to the hooks one by one. A failed
 * check in the handshake sends an error frame and returns, so the session loop runs only after
 * authorisation. The Session lives across frames, and its session_id is what later frames must
 * match.
 */
#include "companion/internal/localprobe/connection.h"

#include <algorithm>

#include "companion/internal/base/instant.h"
#include "companion/internal/base/text.h"
#include "companion/internal/protocol/frame_error.h"
#include "companion/internal/protocol/kinds.h"

namespace vc::localprobe {

namespace code = protocol::code;
using protocol::NewFrameError;
namespace {

// Compares in time that depends only on the lengths, so the nonce cannot be
// guessed byte by byte from response times.
bool SameSecret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // Differences pile up in diff with no early exit: 'a' against 'b' leaves 0x61 ^ 0x62 = 0x03
  // there, and later equal bytes cannot clear it.
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

void Log(const ConnectionParams& p, LogLevel level, std::string_view message, const base::Error& err) {
  if (p.log) p.log(level, message, err.Text());
}

}  // namespace

base::Error WriteError(const base::Context& ctx, FrameWriter& writer, const std::string& code,
                       const std::string& message, const protocol::Frame& request, const base::Json& details) {
  protocol::ErrorBody body{code, message, details.is_object() ? details : base::Json::object()};
  base::Result<protocol::Frame> frame = protocol::MakeFrame(protocol::kError, body, "", request.sid, request.id);
  if (!frame.ok()) return frame.error();
  return writer.WriteFrame(ctx, *frame);
}

void ServeConnection(ConnectionIo& io, const ConnectionParams& p) {
  FrameWriter& writer = io.Writer();
  const base::Context& ctx = p.ctx;

  // Handshake: exactly one probe.
  io.ArmReadDeadline(std::min(p.read_timeout, p.handshake_timeout));
  base::Result<protocol::Frame> first = protocol::ReadStreamFrame(io.Reader());
  if (!first.ok()) {
    if (!first.error().Is(protocol::ErrEndOfStream())) Log(p, LogLevel::kDebug, "local probe read failed", first.error());
    return;
  }
  const protocol::Frame& probe = *first;
  if (probe.t != protocol::kSignalProbe) {
    WriteError(ctx, writer, code::kBadRequest, "expected signal.probe", probe);
    return;
  }
  protocol::SignalProbeBody body;
  if (base::Error err = protocol::DecodeFrameBody(body, probe)) {
    WriteError(ctx, writer, code::kBadRequest, err.Text(), probe);
    return;
  }
  // This check and the nonce check come before the hooks, so Authorize sees only probes with the
  // right nonce and a session_id that is not blank.
  if (base::TrimSpace(body.session_id).empty()) {
    WriteError(ctx, writer, code::kBadRequest, "session_id is required", probe);
    return;
  }
  if (!SameSecret(body.lan_nonce, p.lan_nonce)) {
    WriteError(ctx, writer, code::kBadRequest, "lan_nonce did not match the active local probe listener", probe);
    return;
  }
  base::Result<Session> authorised =
      p.hooks
          ? p.hooks->Authorize(ctx, body)
          : base::Result<Session>(NewFrameError(code::kInternalError, "local probe authorisation is not configured"));
  if (!authorised.ok()) {
    protocol::FrameError refusal = protocol::FrameErrorOf(authorised.error(), code::kInternalError);
    WriteError(ctx, writer, refusal.code, refusal.message, probe, refusal.details);
    return;
  }
  Session session = std::move(authorised).value();
  // The hooks may leave the id blank; the probe's own id then stands in, so the sid comparison in
  // the loop has a real id to work with.
  if (base::TrimSpace(session.session_id).empty()) session.session_id = body.session_id;

  protocol::SignalProbeOKBody ok{session.session_id, base::SystemNow().UnixMilli()};
  base::Result<protocol::Frame> ok_frame =
      protocol::MakeFrame(protocol::kSignalProbeOK, ok, "", session.session_id, probe.id);
  // Called before the reply is written, so the server has already exempted this connection from
  // eviction when the phone learns it is accepted.
  if (p.on_session) p.on_session();
  if (!ok_frame.ok() || writer.WriteFrame(ctx, *ok_frame)) return;

  // Session: one frame at a time, in arrival order.
  for (;;) {
    // Armed anew before each frame, so it bounds the wait for one frame, not the session. With the
    // defaults the probe had min(60000, 10000) = 10000 ms, while a later frame gets 60000.
    io.ArmReadDeadline(p.read_timeout);
    base::Result<protocol::Frame> next = protocol::ReadStreamFrame(io.Reader());
    if (!next.ok()) {
      if (!next.error().Is(protocol::ErrEndOfStream()))
        Log(p, LogLevel::kDebug, "local probe session read failed", next.error());
      return;
    }
    protocol::Frame frame = std::move(next).value();
    // Filled in before the comparison, so a frame without a sid passes as this session's and the
    // hooks and error replies see the id.
    if (frame.sid.empty()) frame.sid = session.session_id;
    if (frame.sid != session.session_id) {
      WriteError(ctx, writer, code::kBadRequest, "sid did not match the authorised local session", frame);
      return;
    }
    if (frame.t == protocol::kPresenceBye || frame.t == protocol::kSignalAbort) return;
    // hooks cannot be null here: without hooks the handshake has already ended in a refusal.
    base::Error err = p.hooks->HandleFrame(ctx, session, writer, frame);
    if (!err) continue;
    if (const protocol::FrameError* refusal = err.As<protocol::FrameError>()) {
      WriteError(ctx, writer, refusal->code, refusal->message, frame, refusal->details);
      continue;
    }
    Log(p, LogLevel::kDebug, "local probe session handler failed", err);
    return;
  }
}

}  // namespace vc::localprobe
