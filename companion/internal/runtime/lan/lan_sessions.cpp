/*
 * Decides who may open a local session and lets a later frame through only while that decision
 * still holds. Authorize checks the configuration first, then the tokens, and compares the phone
 * token's subject with the owner that ExpectedTrustOwnerID supplies. The accepted subject becomes
 * the session's owner_id, which HandleFrame compares with the current configuration before
 * SessionCommands sees the frame. Nothing is remembered here about open sessions: pairing and
 * owner are read from the App again for every probe and frame.
 */
#include "companion/internal/runtime/lan/lan_sessions.h"

#include "companion/internal/base/text.h"
#include "companion/internal/protocol/frame_error.h"
#include "companion/internal/runtime/app.h"
#include "companion/internal/runtime/session/session_commands.h"

namespace vc::runtime {
namespace {

constexpr const char* kForbidden = protocol::code::kDeviceForbidden;
constexpr const char* kInvalid = protocol::code::kAuthTokenInvalid;

base::Error Refuse(const char* code, std::string message) { return protocol::NewFrameError(code, std::move(message)); }

}  // namespace

base::Error MapLanAuthError(const base::Error& err) {
  if (const auth::VerifyError* v = auth::AsVerifyError(err)) return protocol::NewFrameError(v->code, v->message);
  return protocol::NewFrameError(protocol::code::kInternalError, err.Text());
}

base::Result<localprobe::Session> PairedLanSessions::Authorize(App& app, const base::Context& ctx,
                                                               const protocol::SignalProbeBody& probe) {
  const config::Config cfg = app.CurrentConfig();
  if (cfg.identity.pairing.status != config::kPairingPaired) return Refuse(kForbidden, "companion is not paired");
  if (base::TrimSpace(probe.access_token).empty())
    return Refuse(kInvalid, "access token is required for local session auth");
  // The owner is settled before the phone's token is verified, so a companion whose owner cannot
  // be determined refuses the probe whatever the phone sent.
  auto owner = ExpectedTrustOwnerID(app, ctx, cfg);
  if (!owner.ok()) return owner.error();
  auto token = verifier_->VerifyAccessToken(ctx, probe.access_token, cfg.backend);
  if (!token.ok()) return MapLanAuthError(token.error());
  if (token->type != "mobile") return Refuse(kForbidden, "local sessions require a mobile access token");
  if (token->subject != *owner) return Refuse(kForbidden, "mobile device is not paired to this trust owner");
  app.RecordEvent(ctx, "info", "local_session.authorized", "authorised local session probe",
                  base::Json{{"session_id", probe.session_id}, {"device_id", token->device_id}});
  return localprobe::Session{probe.session_id, token->subject, token->device_id};
}

base::Result<std::string> PairedLanSessions::ExpectedTrustOwnerID(App& app, const base::Context& ctx,
                                                                  const config::Config& cfg) {
  // Blank text counts as missing: " " goes on to the companion's token below, while "owner_1"
  // returns here without any verification.
  if (!base::TrimSpace(cfg.identity.trust_owner_id).empty()) return cfg.identity.trust_owner_id;
  if (base::TrimSpace(cfg.identity.pairing.access_token).empty())
    return Refuse(kForbidden, "companion trust owner is unknown");
  auto token = verifier_->VerifyAccessToken(ctx, cfg.identity.pairing.access_token, cfg.backend);
  if (!token.ok()) return MapLanAuthError(token.error());
  if (token->type != "companion")
    return Refuse(kForbidden, "companion access token is not valid for local session auth");
  // With no companion id configured there is nothing to compare, and the token's device is
  // accepted as it is.
  if (!cfg.identity.companion_id.empty() && token->device_id != cfg.identity.companion_id)
    return Refuse(kForbidden, "companion access token does not match the configured companion id");
  // A blank subject must not be recorded, since it would count as missing again on the next probe.
  if (base::TrimSpace(token->subject).empty())
    return Refuse(kInvalid, "companion access token is missing its trust owner claim");

  // Recorded only onto the pairing this token belongs to: a reset or a new
  // pairing saved meanwhile is not undone.
  const std::string subject = token->subject;
  // The callback sees the configuration as it is at the time of saving, which may be newer than
  // cfg. When save turns out false the learnt subject is still returned and the probe can succeed,
  // but if the pairing was reset meanwhile, HandleFrame refuses the session's first frame.
  Error err = app.UpdateConfig(ctx, false, [&](config::Config& c, bool& save) -> Error {
    save = c.identity.pairing.status == config::kPairingPaired &&
           c.identity.companion_id == cfg.identity.companion_id &&
           base::TrimSpace(c.identity.trust_owner_id).empty();
    if (save) c.identity.trust_owner_id = subject;
    return {};
  });
  if (err) return protocol::NewFrameError(protocol::code::kInternalError, err.Text());
  return subject;
}

base::Error PairedLanSessions::HandleFrame(App& app, const base::Context& ctx, const localprobe::Session& session,
                                           localprobe::FrameWriter& writer, const protocol::Frame& frame) {
  // Every frame is checked against the pairing as it stands now.
  std::string refusal;
  {
    const config::Config cfg = app.CurrentConfig();
    if (cfg.identity.pairing.status != config::kPairingPaired)
      refusal = "companion is not paired";
    else if (cfg.identity.trust_owner_id != session.owner_id)
      refusal = "mobile device is not paired to this trust owner";
  }
  if (!refusal.empty()) {
    // The result of the write is not looked at: the session ends whether or not the phone could
    // still be told.
    localprobe::WriteError(ctx, writer, kForbidden, refusal, frame);
    // Not a FrameError: the listener closes the connection.
    return base::Error::New("local session no longer authorised: " + refusal);
  }
  return SessionCommands(app).Handle(ctx, writer, frame);
}

}  // namespace vc::runtime
