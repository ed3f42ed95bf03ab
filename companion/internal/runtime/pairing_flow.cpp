// Pairing with the user's account through the hosted service: begin (a key
// pair and a code), poll until the service hands over the sealed tokens,
// reset (revoke at the service, then forget locally).
//
// The service is called outside the configuration's cycle lock; what its
// answer changes is applied to a freshly loaded configuration and only while
// the pairing it belongs to is still the stored one, so a reset or another
// begin made meanwhile is never undone.
#include "companion/internal/backend/api_error.h"
#include "companion/internal/base/text.h"
#include "companion/internal/pairing/bundle_opener.h"
#include "companion/internal/pairing/keypair.h"
#include "companion/internal/pairing/token_bundle.h"
#include "companion/internal/protocol/kinds.h"
#include "companion/internal/runtime/app.h"

namespace vc::runtime {
namespace {

namespace c = backend::code;

// After one of these answers the code cannot be completed any more, and PollPairing drops the
// pending pairing. Any other failure leaves it stored for the next poll.
bool IsRefusedCode(const std::string& code) {
  return code == c::kPairCodeExpired || code == c::kPairCodeInvalid || code == c::kPairCodeUsed;
}

// With these answers the device is gone at the service or the token no longer works there, so
// trying again with the same token would not help. They are let pass because otherwise such a
// companion could never be reset.
bool IsToleratedRevokeCode(const std::string& code) {
  return code == c::kDeviceRevoked || code == c::kDeviceNotFound || code == c::kAuthTokenReused ||
         code == c::kAuthTokenExpired || code == c::kAuthTokenInvalid;
}

// Starts from an empty state, so the code, keys and tokens of the old pairing go together with its
// status.
config::PairingState Unpaired() {
  config::PairingState p;
  p.status = std::string(config::kPairingUnpaired);
  return p;
}

// The same pending pairing as the one a network call was made for.
std::function<bool(const config::Config&)> SamePending(const std::string& pairing_id) {
  // The id is captured by value because the predicate runs later, inside UpdateConfig, on a
  // configuration loaded then.
  return [pairing_id](const config::Config& c) {
    return c.identity.pairing.status == config::kPairingPending && c.identity.pairing.pairing_id == pairing_id;
  };
}

}  // namespace

// The stored pairing is tested twice with the same helper: before the service is called, and again
// on the configuration about to be saved. Either time a usable pairing wins over the new one.
// stored_on_error may be null and is filled only when the companion is already paired.
Result<config::PairingState> App::BeginPairing(const Context& ctx, const std::string& display_name,
                                               config::PairingState* stored_on_error) {
  auto loaded = EnsureConfig(ctx);
  if (!loaded.ok()) return loaded.error();
  config::Config cfg = std::move(loaded->config);
  // An early answer from the stored pairing, when there is one.
  auto early = [&](const config::PairingState& p, std::optional<Result<config::PairingState>>& out) {
    if (p.status == config::kPairingPaired) {
      if (stored_on_error) *stored_on_error = p;
      out = Error::New("companion is already paired");
      return true;
    }
    // A second begin hands back the code that is still valid. With expires_at at 1000 ms, a call
    // at 999 returns the stored pairing and a call at 1000 asks for a new one.
    if (p.status == config::kPairingPending && Now() < p.expires_at) {
      out = p;
      return true;
    }
    return false;
  };
  std::optional<Result<config::PairingState>> answer;
  if (early(cfg.identity.pairing, answer)) return std::move(*answer);

  std::string name = base::TrimSpace(display_name);
  // Checked before the key pair is made and the service is called, so a bad name costs neither.
  if (Error err = config::CheckDisplayName(name)) return err;
  // This sets the name for the request only; the stored name changes in the update below. An empty
  // name keeps the configured one in both places.
  if (!name.empty()) cfg.identity.display_name = name;
  auto keys = pairing::GenerateKeyPairPEM();
  if (!keys.ok()) return keys.error();

  auto reply = backend_client_->BeginPairing(ctx, cfg.backend.api_base_url, cfg.identity.display_name,
                                             cfg.identity.platform, cfg.identity.agent_version,
                                             protocol::Capabilities(), keys->public_key_pem);
  if (!reply.ok()) return reply.error();

  config::PairingState pending;
  pending.status = std::string(config::kPairingPending);
  pending.pairing_id = reply->pairing_id;
  pending.code = reply->code;
  pending.expires_at = base::Instant::FromUnixMilli(reply->expires_at);
  pending.public_key_pem = keys->public_key_pem;
  // The private key is kept with the pending pairing because PollPairing needs it to open the
  // sealed bundle, possibly after a restart.
  pending.private_key_pem = keys->private_key_pem;

  config::Config saved;
  Error err = UpdateConfig(
      ctx, true,
      [&](config::Config& c, bool& save) -> Error {
        // Another begin or a completion saved while the service answered wins.
        if (early(c.identity.pairing, answer)) {
          save = false;
          return {};
        }
        if (!name.empty()) c.identity.display_name = name;
        c.identity.companion_id.clear();
        c.identity.pairing = pending;
        return {};
      },
      &saved);
  if (err) return err;
  // An answer at this point can only come from the callback, as an earlier one has already
  // returned. Nothing was saved then, so the new code is dropped and neither the event nor the
  // status below applies.
  if (answer) return std::move(*answer);

  RecordEvent(ctx, "info", "pairing.begin", "started companion pairing",
              base::Json{{"pairing_id", reply->pairing_id},
                         {"expires_at", reply->expires_at},
                         {"platform", saved.identity.platform}});
  SetBackendPairingStatus(std::string(config::kPairingPending));
  return saved.identity.pairing;
}

// Advances a pending pairing by one step and returns any other stored state unchanged, without
// calling the service. state_on_error may be null; it is filled only when the service refused the
// code and the local reset returned no error.
Result<config::PairingState> App::PollPairing(const Context& ctx, config::PairingState* state_on_error) {
  auto loaded = store_->Load(ctx);
  if (!loaded.ok()) return loaded.error();
  const config::Config cfg = std::move(loaded).value();
  const config::PairingState& stored = cfg.identity.pairing;
  if (stored.status != config::kPairingPending) return stored;

  // A zero expiry means no known deadline, so the service decides. The comparison is strict: with
  // expires_at at 1000 ms, a poll at 1000 still asks the service and one at 1001 resets.
  if (!stored.expires_at.IsZero() && Now() > stored.expires_at) {
    if (Error err = ResetPairingLocal(ctx, "pairing code expired before completion", SamePending(stored.pairing_id)))
      return err;
    return Unpaired();
  }

  auto reply = backend_client_->PairingStatus(ctx, cfg.backend.api_base_url, stored.code);
  if (!reply.ok()) {
    Error err = reply.error();
    // Null when the failure is not an answer of the service's API; the pending pairing then stays
    // and can be polled again.
    const backend::APIError* api = err.As<backend::APIError>();
    if (api && IsRefusedCode(api->code)) {
      if (Error reset_err = ResetPairingLocal(ctx, api->Text(), SamePending(stored.pairing_id))) return reset_err;
      if (state_on_error) *state_on_error = Unpaired();
    }
    return err;
  }

  if (reply->status == "pending") {
    config::PairingState result = stored;
    // Without a positive expiry in the reply the stored one stays in force.
    if (reply->expires_at > 0) {
      base::Instant expires = base::Instant::FromUnixMilli(reply->expires_at);
      // Written only when the expiry has moved, so regular polling does not save the configuration
      // each time.
      if (expires != stored.expires_at) {
        config::Config saved;
        Error err = UpdateConfig(
            ctx, false,
            [&](config::Config& c, bool& save) -> Error {
              if (!SamePending(stored.pairing_id)(c)) {
                save = false;
                return {};
              }
              c.identity.pairing.expires_at = expires;
              return {};
            },
            &saved);
        if (err) return err;
        result = saved.identity.pairing;
      }
    }
    return result;
  }

  if (reply->status == "completed") {
    // A bundle that cannot be opened changes nothing: the pairing is still pending and the next
    // poll tries again.
    auto bundle = pairing::DecryptTokenBundle(stored.private_key_pem, reply->sealed_token_bundle);
    if (!bundle.ok()) return bundle.error();
    // The id in the reply takes precedence; the one in the bundle is used when the reply's is
    // blank.
    std::string companion_id = base::TrimSpace(reply->companion_id);
    if (companion_id.empty()) companion_id = bundle->companion_id;

    // Filled from an empty state, so the pairing id, the code and both keys are no longer stored
    // once the companion is paired.
    config::PairingState paired;
    paired.status = std::string(config::kPairingPaired);
    paired.access_token = bundle->access_token;
    paired.refresh_token = bundle->refresh_token;
    paired.access_token_expires_at = pairing::AccessTokenExpiry(*bundle);
    paired.refresh_token_expires_at = pairing::RefreshTokenExpiry(*bundle);

    bool applied = false;
    config::Config saved;
    Error err = UpdateConfig(
        ctx, false,
        [&](config::Config& c, bool& save) -> Error {
          // Completion belongs to the pairing that was polled; a reset or a
          // new begin saved meanwhile stays.
          if (!SamePending(stored.pairing_id)(c)) {
            save = false;
            return {};
          }
          c.identity.companion_id = companion_id;
          c.identity.trust_owner_id = bundle->trust_owner_id;
          c.identity.pairing = paired;
          applied = true;
          return {};
        },
        &saved);
    if (err) return err;
    // The polled pairing was replaced or reset meanwhile. The caller gets the one now in force,
    // and no completion is announced for it.
    if (!applied) return saved.identity.pairing;
    SetBackendPairingStatus(std::string(config::kPairingPaired));
    RecordEvent(ctx, "info", "pairing.completed", "companion pairing completed",
                base::Json{{"companion_id", companion_id}});
    return saved.identity.pairing;
  }

  // An unknown status leaves the stored pairing as it is.
  return Error::New("unexpected pairing status " + base::Quote(reply->status));
}

// An empty precondition resets whatever is stored. Otherwise it is tested on the configuration
// about to be saved, so the test and the change belong to the same update.
Error App::ResetPairingLocal(const Context& ctx, const std::string& reason,
                             const std::function<bool(const config::Config&)>& precondition) {
  bool applied = false;
  Error err = UpdateConfig(ctx, true, [&](config::Config& c, bool& save) -> Error {
    if (precondition && !precondition(c)) {
      save = false;
      return {};
    }
    c.identity.companion_id.clear();
    c.identity.trust_owner_id.clear();
    c.identity.pairing = Unpaired();
    applied = true;
    return {};
  });
  if (err) return err;
  // A skipped reset counts as success, but the presence and the event log stay untouched because
  // the newer pairing is still in use.
  if (!applied) return {};
  SetPresenceDisconnected("unpaired", reason);
  RecordEvent(ctx, "warn", "pairing.reset", "companion pairing reset", base::Json{{"reason", reason}});
  return {};
}

// The service is told first, because revoking needs the access token and companion id that the
// local reset erases. When it fails with an error that is not tolerated, the local pairing stays
// whole and the reset can be repeated.
Result<config::PairingState> App::ResetPairing(const Context& ctx, const std::string& reason) {
  std::string why = base::TrimSpace(reason);
  if (why.empty()) why = "operator_requested";
  if (Error err = RevokePairedCompanion(ctx)) return err;
  if (Error err = ResetPairingLocal(ctx, why)) return err;
  return CurrentConfig().identity.pairing;
}

Error App::RevokePairedCompanion(const Context& ctx) {
  config::Config cfg = CurrentConfig();
  std::string api = base::TrimSpace(cfg.backend.api_base_url);
  std::string companion_id = base::TrimSpace(cfg.identity.companion_id);
  std::string token = base::TrimSpace(cfg.identity.pairing.access_token);
  // Without a completed pairing, or with one of the three texts blank, no revocation can be asked
  // for. This counts as success, so a pending pairing can still be reset locally.
  if (cfg.identity.pairing.status != config::kPairingPaired || api.empty() || companion_id.empty() || token.empty())
    return {};
  Error err = backend_client_->RevokeDevice(ctx, cfg.backend.api_base_url, cfg.identity.pairing.access_token,
                                            cfg.identity.companion_id);
  if (!err) return {};
  if (IsToleratedRevokeCode(backend::APIErrorCode(err))) return {};
  return err;
}

}  // namespace vc::runtime
