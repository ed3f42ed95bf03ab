// The backend supervisor: one task that keeps the companion connected to the
// hosted service while the runtime runs, and the access-token refresh.
#include "companion/internal/runtime/supervisor.h"

#include "companion/internal/backend/api_error.h"

namespace vc::runtime {
namespace {

bool IsRefusedToken(const std::string& code) {
  namespace c = backend::code;
  return code == c::kAuthTokenInvalid || code == c::kAuthTokenExpired || code == c::kAuthTokenReused;
}

}  // namespace

void App::StartBackendSupervisor() {
  std::lock_guard threads(threads_mu_);
  auto sup = std::make_shared<Supervisor>();
  // The supervisor lives until it is stopped, not as long as the request that started it.
  auto [ctx, cancel] = Context::Background().WithCancel();
  sup->ctx = ctx;
  sup->cancel = cancel;
  {
    std::unique_lock lk(mu_);
    if (backend_) return;
    backend_ = sup;
  }
  sup->thread = std::jthread([this, sup] {
    RunBackendSupervisor(sup->ctx);
    {
      std::lock_guard lk(sup->m);
      sup->done = true;
    }
    sup->cv.notify_all();
  });
  // Supervisors that ended on their own since an earlier stop are joined now.
  std::erase_if(supervisors_, [](const std::shared_ptr<Supervisor>& s) {
    std::lock_guard lk(s->m);
    if (!s->done) return false;
    if (s->thread.joinable()) s->thread.join();
    return true;
  });
  supervisors_.push_back(sup);
}

void App::StopBackendSupervisor() {
  std::shared_ptr<Supervisor> sup;
  {
    std::unique_lock lk(mu_);
    sup.swap(backend_);
  }
  if (!sup) return;
  sup->cancel();
  std::unique_lock lk(sup->m);
  // Not ended within the wait: it ends on its own once it notices, and is
  // joined by a later start or by Close.
  sup->cv.wait_for(lk, timing_.supervisor_stop_wait, [&] { return sup->done; });
}

bool App::WaitForBackendWake(const Context& ctx, std::chrono::milliseconds d) {
  return backend_wake_.WaitTake(ctx, d);
}

Error App::RunPresenceSession(const Context& ctx, const config::Config& cfg) {
  if (ext_.presence) return ext_.presence->RunSession(*this, ctx, cfg);
  MarkPresenceConnecting();
  return Error::New("presence transport is not configured");
}

void App::RunBackendSupervisor(const Context& ctx) {
  while (!ctx.Done()) {
    config::Config cfg = CurrentConfig();
    const std::string status = cfg.identity.pairing.status;
    SetBackendPairingStatus(status);
    std::chrono::milliseconds wait{0};

    if (status == config::kPairingPaired) {
      Error err;
      {
        auto [sctx, cancel] = ctx.WithTimeout(timing_.short_timeout);
        err = EnsureAccessToken(sctx);
        cancel();
      }
      if (ctx.Done()) return;  // stopped while refreshing: no new session
      if (err) {
        SetBackendError(err);
        logger_->Warn("token refresh failed", {{"error", err.Text()}});
        wait = timing_.retry_wait;
      } else {
        cfg = CurrentConfig();
        if (cfg.identity.pairing.status != config::kPairingPaired) continue;
        Error session_err = RunPresenceSession(ctx, cfg);
        if (!session_err || ctx.Done()) continue;
        std::optional<std::string> reason;
        if (ext_.presence) reason = ext_.presence->ResetReason(session_err);
        if (reason) {
          // Only the pairing this session ran under is reset: a pairing made
          // meanwhile is left alone.
          const std::string companion_id = cfg.identity.companion_id;
          Error reset_err = ResetPairingLocal(Context::Background(), *reason, [&](const config::Config& c) {
            return c.identity.pairing.status == config::kPairingPaired && c.identity.companion_id == companion_id;
          });
          if (reset_err) {
            SetBackendError(reset_err);
            logger_->Warn("presence session revoke reset failed",
                          {{"error", reset_err.Text()}, {"cause", session_err.Text()}});
          } else {
            logger_->Warn("presence session ended with revoked companion state",
                          {{"reason", *reason}, {"cause", session_err.Text()}});
          }
          continue;
        }
        SetBackendError(session_err);
        logger_->Warn("presence session ended", {{"error", session_err.Text()}});
        wait = timing_.retry_wait;
      }
    } else if (status == config::kPairingPending) {
      auto [pctx, cancel] = ctx.WithTimeout(timing_.short_timeout);
      auto polled = PollPairing(pctx);
      cancel();
      if (!polled.ok()) {
        SetBackendError(polled.error());
        logger_->Warn("pairing poll failed", {{"error", polled.error().Text()}});
      }
      wait = timing_.idle_wait;
    } else {
      SetPresenceDisconnected("unpaired", "");
      wait = timing_.idle_wait;
    }
    if (!WaitForBackendWake(ctx, wait)) return;
  }
}

Error App::EnsureAccessToken(const Context& ctx) {
  auto needs_refresh = [this](const config::Config& cfg, base::Instant now) {
    const auto& p = cfg.identity.pairing;
    if (p.status != config::kPairingPaired) return false;
    if (!p.access_token.empty() &&
        now < p.access_token_expires_at.Add(-std::chrono::duration_cast<std::chrono::nanoseconds>(timing_.refresh_margin)))
      return false;
    return true;
  };
  if (!needs_refresh(CurrentConfig(), Now())) return {};

  // One refresh at a time: the refresh token is single-use at the service.
  {
    std::unique_lock lk(refresh_state_mu_);
    ctx.Wait(lk, refresh_cv_, [&] { return !refreshing_; });
    if (refreshing_) return ctx.Err() ? ctx.Err() : Error::New("token refresh did not start");
    refreshing_ = true;
  }
  struct Release {
    App* app;
    ~Release() {
      {
        std::lock_guard lk(app->refresh_state_mu_);
        app->refreshing_ = false;
      }
      app->refresh_cv_.notify_all();
    }
  } release{this};

  // A refresh that ran while this caller waited may have made it unnecessary.
  config::Config cfg = CurrentConfig();
  base::Instant now = Now();
  if (!needs_refresh(cfg, now)) return {};
  const std::string sent_refresh_token = cfg.identity.pairing.refresh_token;
  if (sent_refresh_token.empty()) return Error::New("pairing is missing refresh token");

  // The service rotates the refresh token when it answers: once asked, the
  // refresh runs to its end on its own deadline, whatever happens to the
  // caller (a stop, a cancelled request), so that its answer is saved.
  auto [rctx, rcancel] = Context::Background().WithTimeout(timing_.short_timeout);
  struct CancelAtEnd {
    base::CancelFunc f;
    ~CancelAtEnd() { f(); }
  } cancel_at_end{rcancel};
  auto reply = backend_client_->Refresh(rctx, cfg.backend.api_base_url, sent_refresh_token);
  if (!reply.ok()) {
    Error err = reply.error();
    const backend::APIError* api = err.As<backend::APIError>();
    if (api && IsRefusedToken(api->code)) {
      Error reset_err = ResetPairingLocal(Context::Background(), api->Text(), [&](const config::Config& c) {
        return c.identity.pairing.status == config::kPairingPaired &&
               c.identity.pairing.refresh_token == sent_refresh_token;
      });
      if (reset_err) return reset_err;
    }
    return err;
  }
  // A reply without both tokens would leave the companion with a consumed
  // refresh token: it is a failed refresh and changes nothing.
  if (reply->access_token.empty() || reply->refresh_token.empty())
    return Error::New("decode backend response: refresh reply is missing its tokens");

  bool applied = false;
  Error err = UpdateConfig(rctx, false, [&](config::Config& c, bool& save) -> Error {
    auto& p = c.identity.pairing;
    // A reset or a new pairing saved meanwhile wins over this refresh.
    if (p.status != config::kPairingPaired || p.refresh_token != sent_refresh_token) {
      save = false;
      return {};
    }
    p.access_token = reply->access_token;
    p.access_token_expires_at = now.Add(std::chrono::seconds(reply->access_token_expires_in));
    p.refresh_token = reply->refresh_token;
    p.refresh_token_expires_at = now.Add(std::chrono::seconds(reply->refresh_token_expires_in));
    applied = true;
    return {};
  });
  if (err) return err;
  if (!applied) return {};
  {
    base::Instant t = Now();
    std::unique_lock lk(mu_);
    backend_status_.last_refresh_at = t;
    backend_status_.last_error.clear();
  }
  RecordEvent(rctx, "info", "auth.refresh", "companion access token refreshed");
  return {};
}

}  // namespace vc::runtime
