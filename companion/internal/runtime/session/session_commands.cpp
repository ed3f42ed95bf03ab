/*
 * Takes a session frame, picks a handler by its kind and answers through the given writer.
 * Handlers encode a result body and pass it to the reply function, while failures go through the
 * error function, which also records an event on the host. Both copy the request's sid and id into
 * the reply, so the sender can match it. Both also test the encoded size where needed, because an
 * oversized frame would end the session. A returned error therefore means that no reply could be
 * made or written, not that the command failed.
 */
#include "companion/internal/runtime/session/session_commands.h"

#include "companion/internal/adapter/errors.h"
#include "companion/internal/protocol/bodies.h"
#include "companion/internal/protocol/frame_error.h"
#include "companion/internal/protocol/kinds.h"
#include "companion/internal/runtime/health.h"

namespace vc::runtime {

namespace code = protocol::code;
using base::Context;
using base::Error;

base::Error SessionCommands::Handle(const Context& ctx, SessionWriter& w, const protocol::Frame& f) {
  namespace k = protocol;
  const std::string& t = f.t;
  if (t == k::kDiagPing) return HandleDiagPing(ctx, w, f);
  if (t == k::kHTTPRequest) return host_.HandleHttpRequest(ctx, w, f);
  if (t == k::kTorrentList) return HandleTorrentList(ctx, w, f);
  // Pause, resume and remove share one handler; the action string alone tells them apart.
  if (t == k::kTorrentPause) return HandleTorrentControl(ctx, w, f, "pause");
  if (t == k::kTorrentResume) return HandleTorrentControl(ctx, w, f, "resume");
  if (t == k::kTorrentRemove) return HandleTorrentControl(ctx, w, f, "remove");
  if (t == k::kTorrentAddMagnet) return HandleTorrentAddMagnet(ctx, w, f);
  if (t == k::kTorrentAddFile) return HandleTorrentAddFile(ctx, w, f);
  if (t == k::kTorrentGetPrefs) return HandleTorrentGetPrefs(ctx, w, f);
  if (t == k::kTorrentSetPrefs) return HandleTorrentSetPrefs(ctx, w, f);
  if (t == k::kDiagCompanionStatus) return HandleCompanionStatus(ctx, w, f);
  // An unknown kind is logged and recorded but gets no reply, and success is returned, so a phone
  // that sends newer kinds keeps its session.
  host_.Log().Info("ignoring unsupported session frame", {{"type", t}});
  host_.RecordEvent(ctx, "info", "frame.ignored", "ignored unsupported session frame", base::Json{{"type", t}});
  return {};
}

Error WriteSessionReplyFrame(SessionHost& host, const Context& ctx, SessionWriter& w, const protocol::Frame& request,
                             std::string_view kind, std::string body_json) {
  // Room for the envelope around the body: kind, ids, sid, time stamp, keys.
  const size_t envelope = 256 + kind.size() + 6 * (request.sid.size() + request.id.size());  // escapes grow up to 6x
  // Must be worked out before body_json is moved away below. A 10-character kind with a sid and an
  // id of 36 characters each gives an envelope of 256 + 10 + 6 * 72 = 698. Comparing with half the
  // limit leaves room for the text to double when it is encoded.
  const bool surely_fits = body_json.size() + envelope < protocol::kMaxFrameBytes / 2;
  protocol::Frame reply = protocol::MakeFrameWithBody(kind, std::move(body_json), {}, request.sid, request.id, 0);
  reply.body_encoded_here = true;
  // Small replies skip the trial encoding below, which serves only to learn the size.
  if (surely_fits) return w.WriteFrame(ctx, reply);
  // A reply too large for one frame would end the session at the writer; the
  // phone is told instead and the session goes on.
  auto encoded = protocol::EncodeFrame(reply);
  // The encoded text is used for this test alone; the writer still gets the frame. Too large a
  // frame turns into an "error" reply, while any other encoding failure is returned to the caller.
  if (!encoded.ok()) {
    if (encoded.error().Is(protocol::ErrFrameTooLarge()))
      return WriteSessionErrorFrame(host, ctx, w, request, code::kInternalError,
                                    "reply frame exceeds " + std::to_string(protocol::kMaxFrameBytes) + " bytes");
    return Error::Wrap("marshal frame body", encoded.error());
  }
  return w.WriteFrame(ctx, reply);
}

// The event is recorded first, so the failure is on record even if the reply cannot be written. It
// holds the code and message as given, also when the frame sent in the end is the shortened one.
Error WriteSessionErrorFrame(SessionHost& host, const Context& ctx, SessionWriter& w, const protocol::Frame& request,
                             const std::string& code, const std::string& message, const base::Json& details) {
  host.RecordEvent(ctx, "warn", "session.command.error", "presence-session command failed",
              base::Json{{"type", request.t}, {"code", code}, {"message", message}});
  // Details that are not a JSON object are replaced by an empty one, so the receiver can rely on
  // the field's type.
  protocol::ErrorBody body{code, message, details.is_object() ? details : base::Json::object()};
  auto json = protocol::EncodeBody(body);
  if (!json.ok()) return Error::Wrap("marshal frame body", json.error());
  protocol::Frame reply = protocol::MakeFrameWithBody(protocol::kError, std::move(json).value(), {}, request.sid,
                                                      request.id, 0);
  // An error whose own message or details make it too large is cut back to
  // what always fits.
  auto encoded = protocol::EncodeFrame(reply);
  // The message can carry an error text of any length. The substitute has a fixed short message
  // and empty details, so only the request's sid and id still affect its size.
  if (!encoded.ok() && encoded.error().Is(protocol::ErrFrameTooLarge())) {
    protocol::ErrorBody small{code::kInternalError,
                              "reply frame exceeds " + std::to_string(protocol::kMaxFrameBytes) + " bytes",
                              base::Json::object()};
    auto small_json = protocol::EncodeBody(small);
    if (!small_json.ok()) return Error::Wrap("marshal frame body", small_json.error());
    reply = protocol::MakeFrameWithBody(protocol::kError, std::move(small_json).value(), {}, request.sid,
                                        request.id, 0);
  }
  return w.WriteFrame(ctx, reply);
}

// Fills in the host and leaves the details empty; failures with details go through
// WriteSessionOperationError.
Error SessionCommands::WriteSessionErrorFrame(const Context& ctx, SessionWriter& w, const protocol::Frame& request,
                                              const std::string& code, const std::string& message) {
  return runtime::WriteSessionErrorFrame(host_, ctx, w, request, code, message);
}

Error SessionCommands::WriteSessionOperationError(const Context& ctx, SessionWriter& w, const Error& err,
                                                  const protocol::Frame& request) {
  // A code and details already attached to the error are kept, such as the client_id that
  // AdaptOperationError adds. The client error code is only the fallback.
  protocol::FrameError e = protocol::FrameErrorOf(err, code::kClientError);
  return runtime::WriteSessionErrorFrame(host_, ctx, w, request, e.code, e.message, e.details);
}

// Only the unreachable and unauthorised states have codes of their own; any other state stays a
// general client error. For client "q" that cannot be reached, the result carries the unreachable
// code, the error's text and the details {"client_id":"q"}. The original error is kept as the
// cause.
Error AdaptOperationError(const Error& err, const std::string& client_id) {
  std::string state = adapter::AuthStateForError(err);
  const char* c = code::kClientError;
  if (state == adapter::auth_state::kUnreachable)
    c = code::kClientUnreachable;
  else if (state == adapter::auth_state::kUnauthorised)
    c = code::kClientUnauthorised;
  return base::Error::Coded(err.Text(), protocol::FrameError{c, err.Text(), base::Json{{"client_id", client_id}}}, err);
}

Error SessionCommands::HandleDiagPing(const Context& ctx, SessionWriter& w, const protocol::Frame& f) {
  protocol::DiagPingBody ping;
  // A body that cannot be decoded is the sender's mistake, so it is answered with a bad request
  // and the session goes on.
  if (Error err = DecodeSessionBody(f, ping)) return WriteSessionErrorFrame(ctx, w, f, code::kBadRequest, err.Text());
  // Sends the ping's own time back unchanged, next to this host's clock in milliseconds.
  auto json = protocol::EncodeBody(protocol::DiagPongBody{ping.at, Now().UnixMilli()});
  if (!json.ok()) return Error::Wrap("marshal frame body", json.error());
  return WriteSessionReplyFrame(host_, ctx, w, f, protocol::kDiagPong, std::move(json).value());
}

// Reads everything from one snapshot, so the client list, the connection path and the errors
// belong to the same moment.
protocol::CompanionStatusBody SessionCommands::CompanionStatusBody() const {
  Snapshot s = host_.GetSnapshot();
  protocol::CompanionStatusBody b;
  b.companion_id = s.identity.companion_id;
  b.agent_version = s.identity.agent_version;
  // Without a start time there is nothing to subtract from, and the uptime keeps its default.
  if (!s.started_at.IsZero()) {
    auto up = Now().Sub(s.started_at);
    // Cuts to whole seconds, so 90.9 s is reported as 90.
    b.uptime_s = std::chrono::duration_cast<std::chrono::seconds>(up).count();
    // The clock may have been set back since the start, which would give a negative uptime; 0 is
    // reported instead.
    if (b.uptime_s < 0) b.uptime_s = 0;
  }
  for (const auto& c : s.clients)
    b.clients.push_back({c.id, c.type, c.label, c.auth_state == "ok", c.last_error});
  b.path = DeriveConnectionMode(s);
  // The host's own error comes first, and the backend's is used only when that is empty. With
  // neither, the field is empty.
  b.last_error = !s.last_error.empty() ? s.last_error : s.backend_status.last_error;
  return b;
}

// The request's body is not read, so no content in it can make the command fail. The reply has the
// same kind as the request; in_reply_to tells it from a new one.
Error SessionCommands::HandleCompanionStatus(const Context& ctx, SessionWriter& w, const protocol::Frame& f) {
  auto body = protocol::EncodeBody(CompanionStatusBody());
  if (!body.ok()) return Error::Wrap("marshal frame body", body.error());
  return WriteSessionReplyFrame(host_, ctx, w, f, protocol::kDiagCompanionStatus, std::move(body).value());
}

}  // namespace vc::runtime
