/*
 * Runs one presence connection as three cooperating threads. The reader decodes messages and
 * passes them through a one-slot queue to the main loop, which handles frames and configuration
 * signals and alone decides how the session ends. The heartbeat thread sends on its own schedule
 * and receives the service's interval through a second one-slot queue. Both senders share one
 * frame writer. The hello must be sent before the threads start, and teardown must silence the
 * waker and cancel the session context before it says goodbye, closes and joins.
 */
#include "companion/internal/runtime/presence/presence_session.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "companion/internal/base/text.h"
#include "companion/internal/base/websocket/websocket_client.h"
#include "companion/internal/protocol/bodies.h"
#include "companion/internal/protocol/kinds.h"
#include "companion/internal/runtime/app.h"
#include "companion/internal/runtime/session/session_commands.h"
#include "companion/internal/runtime/presence/presence_frames.h"
#include "companion/internal/runtime/presence/presence_writer.h"

namespace vc::runtime {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr int64_t kLongestHeartbeatSeconds = 365LL * 24 * 3600;

// Holds either a decoded frame or an error, and a result with an error is the last one the reader
// offers.
struct ReadResult {
  protocol::Frame frame;
  Error err;
  bool parse = false;  // the message was not a valid frame
};

class PresenceSession {
 public:
  PresenceSession(App& app, const Context& ctx, const config::Config& cfg, const PresenceOptions& options)
      : app_(app), ctx_(ctx), cfg_(cfg), timing_(options.timing), extra_ca_pem_(options.extra_ca_pem) {}

  Error Run();

 private:
  Error Loop();
  Error HandleFrame(const protocol::Frame& f, bool& end_quietly);
  Error SendUpdate();
  void StartTasks();
  void Teardown();
  void ReadFrames();
  bool Offer(ReadResult r);
  void RunHeartbeat();
  // Still paired under the identity this session announced.
  bool StillPaired() const;

  App& app_;
  const Context& ctx_;
  // A copy, so the identity announced in the hello stays fixed while the app's own configuration
  // moves on; StillPaired compares the two.
  const config::Config cfg_;
  const PresenceTiming timing_;
  const std::string extra_ca_pem_;
  std::vector<std::string> caps_ = protocol::Capabilities();

  std::unique_ptr<base::WsConnection> conn_;
  std::unique_ptr<PresenceFrameWriter> writer_;
  // A child of ctx_ that teardown cancels to stop both threads. The main loop tests ctx_ itself to
  // tell a runtime stop from other endings.
  Context sctx_ = Context::Background();
  base::CancelFunc cancel_;

  // The reader queue (one slot) and the wake-up for configuration saves.
  std::mutex m_;
  // Shared by the loop waiting for work and the reader waiting for a free slot, which is why
  // notifications go to all waiters.
  std::condition_variable_any cv_;
  std::optional<ReadResult> slot_;
  bool reader_closed_ = false;
  bool sync_hint_ = true;  // a signal left from before the session is taken too

  // The heartbeat-interval queue (one slot) and the heartbeat-ended signal.
  std::mutex hb_m_;
  std::condition_variable_any hb_cv_;
  std::optional<int64_t> hb_interval_;
  bool hb_ended_ = false;

  bool acknowledged_ = false;
  bool pending_update_ = false;

  // Declared last so that they are destroyed, and thereby joined, before the queues and the
  // connection they use.
  std::jthread reader_;
  std::jthread heartbeat_;
};

Error PresenceSession::Run() {
  app_.MarkPresenceConnecting();

  base::WsDialOptions dial;
  dial.headers.push_back({"Authorization", "Bearer " + cfg_.identity.pairing.access_token});
  dial.extra_ca_pem = extra_ca_pem_;
  auto conn = base::WsConnection::Dial(ctx_, cfg_.backend.presence_url, dial);
  if (!conn.ok()) {
    const base::WsHandshakeStatus* status = conn.error().As<base::WsHandshakeStatus>();
    if (status && status->status == 401) return UnauthorizedPresenceDial(conn.error());
    return conn.error();
  }
  conn_ = std::move(conn).value();
  writer_ = std::make_unique<PresenceFrameWriter>(*conn_, timing_.write_timeout);
  auto [sctx, cancel] = ctx_.WithCancel();
  sctx_ = sctx;
  cancel_ = cancel;

  // Comes before the hello is built, so the announced addresses are fresh.
  app_.RefreshLocalNetwork(sctx_);
  protocol::PresenceHelloBody hello = MakePresenceHello(cfg_, app_.CurrentLocalNetwork(), caps_);
  // No thread or waker exists yet, so a failed hello only needs the connection closed, without the
  // full teardown.
  if (Error err = writer_->Send(sctx_, protocol::kPresenceHello, hello)) {
    cancel_();
    conn_->Close(1000, "shutdown", timing_.close_wait);
    return err;
  }

  StartTasks();
  Error result = Loop();
  Teardown();
  return result;
}

void PresenceSession::StartTasks() {
  heartbeat_ = std::jthread([this] { RunHeartbeat(); });
  reader_ = std::jthread([this] { ReadFrames(); });
  // The flag is set under the loop's mutex, so a save arriving just as the loop goes to sleep is
  // not missed.
  app_.PresenceSync().SetWaker([this] {
    {
      std::lock_guard lk(m_);
      sync_hint_ = true;
    }
    cv_.notify_all();
  });
}

void PresenceSession::Teardown() {
  // The waker captures this session, so it is removed before anything else is taken down.
  app_.PresenceSync().SetWaker(nullptr);
  cancel_();
  {
    std::unique_lock lk(hb_m_);
    // Lets a beat in progress finish so the bye normally follows it, but gives up after the limit.
    // With the defaults, this wait, the bye and the close are given 1, 2 and 2 seconds.
    hb_cv_.wait_for(lk, timing_.heartbeat_end_wait, [&] { return hb_ended_; });
  }
  {
    // The session context is already cancelled, so the farewell needs one of its own. Its result
    // is ignored because the session's outcome is already decided.
    auto [bctx, cancel] = Context::Background().WithTimeout(timing_.bye_timeout);
    writer_->Send(bctx, protocol::kPresenceBye, protocol::PresenceByeBody{"shutdown"});
    cancel();
  }
  conn_->Close(1000, "shutdown", timing_.close_wait);
  if (reader_.joinable()) reader_.join();
  if (heartbeat_.joinable()) heartbeat_.join();
}

// The id is compared too: a reset followed by a new pairing is "paired" again, but under another
// identity than the one announced here.
bool PresenceSession::StillPaired() const {
  config::Config now = app_.CurrentConfig();
  return now.identity.pairing.status == config::kPairingPaired &&
         now.identity.companion_id == cfg_.identity.companion_id;
}

Error PresenceSession::Loop() {
  for (;;) {
    std::optional<ReadResult> got;
    bool closed = false, sync = false;
    {
      std::unique_lock lk(m_);
      ctx_.Wait(lk, cv_, [&] { return slot_.has_value() || reader_closed_ || sync_hint_; });
      // A stop wins over anything queued, so a waiting frame is not handled after shutdown.
      if (ctx_.Done()) {
        lk.unlock();
        app_.SetPresenceDisconnected("shutdown", "");
        return {};
      }
      // Signals go before frames, so an unpairing is noticed before the next command. A frame in
      // the slot stays there for the next turn.
      if (sync_hint_) {
        sync_hint_ = false;
        sync = true;
      } else if (slot_) {
        got = std::move(slot_);
        // Moving from an optional leaves it engaged, and without the reset the reader would wait
        // forever for a free slot.
        slot_.reset();
      } else {
        // Reached only with the slot empty, so the reader's final error is reported before its
        // closing is.
        closed = true;
      }
    }
    if (got) cv_.notify_all();  // the reader may offer the next result

    if (sync) {
      // The flag is just a hint, and it starts out true; without a signal to take there is nothing
      // to announce.
      if (!app_.PresenceSync().TryTake()) continue;
      // A pairing that left "paired" here ends the session under the old identity.
      if (!StillPaired()) {
        app_.SetPresenceDisconnected("unpaired", "");
        return {};
      }
      // Any number of saves before the acknowledgement collapse into one update, sent when it
      // arrives.
      if (!acknowledged_) {
        pending_update_ = true;
        continue;
      }
      if (Error err = SendUpdate()) return err;
      continue;
    }

    if (closed) {
      if (ctx_.Done()) {
        app_.SetPresenceDisconnected("shutdown", "");
        return {};
      }
      app_.SetPresenceDisconnected("connection_lost", "presence read loop ended");
      return Error::New("presence read loop ended");
    }

    ReadResult& r = *got;
    if (r.err) {
      if (r.parse) {
        app_.SetPresenceDisconnected("frame_parse_error", r.err.Text());
        return r.err;
      }
      if (ctx_.Done()) {
        app_.SetPresenceDisconnected("shutdown", "");
        return {};
      }
      // A close from the service is named by its code, such as "close_1001"; an error without
      // close information is a lost connection.
      const base::WsCloseInfo* close = r.err.As<base::WsCloseInfo>();
      std::string reason = close ? "close_" + std::to_string(close->code) : "connection_lost";
      app_.SetPresenceDisconnected(reason, r.err.Text());
      return r.err;
    }

    app_.NotePresenceFrame();
    bool end_quietly = false;
    if (Error err = HandleFrame(r.frame, end_quietly)) return err;
    if (end_quietly) return {};
  }
}

// The order of the tests matters. A ping with a session id falls through to the command layer,
// while an offer is refused here even if it carries one.
Error PresenceSession::HandleFrame(const protocol::Frame& f, bool& end_quietly) {
  if (f.t == protocol::kDiagPing && f.sid.empty()) {
    protocol::DiagPingBody ping;
    if (Error err = protocol::DecodeFrameBody(ping, f)) return err;
    protocol::DiagPongBody pong{ping.at, app_.Now().UnixMilli()};
    return writer_->Send(sctx_, protocol::kDiagPong, pong, f.id);
  }
  if (f.t == protocol::kPresenceAck) {
    protocol::PresenceAckBody ack;
    if (Error err = protocol::DecodeFrameBody(ack, f)) return err;
    app_.SetBackendConnected(ack.session_id, ack.heartbeat_interval);
    {
      std::lock_guard lk(hb_m_);
      if (!hb_interval_) hb_interval_ = ack.heartbeat_interval;
    }
    hb_cv_.notify_all();
    // Sent before the flags change, so a failed update ends the session with the update still
    // pending. Later acknowledgements find nothing pending and send none.
    if (pending_update_)
      if (Error err = SendUpdate()) return err;
    acknowledged_ = true;
    pending_update_ = false;
    return {};
  }
  if (f.t == protocol::kSignalOffer) {
    protocol::SignalOfferBody offer;
    if (Error err = protocol::DecodeFrameBody(offer, f)) return err;
    app_.RecordEvent(sctx_, "warn", "signal.offer.rejected",
                     "rejected direct session offer and requested relay fallback because direct transport is not "
                     "implemented yet",
                     base::Json{{"session_id", offer.session_id}});
    protocol::SignalAbortBody abort{offer.session_id, "direct_transport_not_supported"};
    return writer_->Send(sctx_, protocol::kSignalAbort, abort, f.id);
  }
  if (!f.sid.empty()) {
    // A command for a companion that is no longer paired is not run; the
    // session ends as it would on the next configuration signal.
    if (!StillPaired()) {
      app_.SetPresenceDisconnected("unpaired", "");
      end_quietly = true;
      return {};
    }
    return SessionCommands(app_).Handle(sctx_, *writer_, f);
  }
  return {};  // any other frame without a session id: ignored
}

Error PresenceSession::SendUpdate() {
  if (base::TrimSpace(cfg_.identity.companion_id).empty()) return {};
  // The id is the session's own, while the rest is read at this moment, so one update covers all
  // saves made so far.
  protocol::PresenceUpdateBody update = MakePresenceUpdate(cfg_.identity.companion_id, app_.CurrentConfig(),
                                                           app_.CurrentLocalNetwork(), caps_, app_.Now().UnixMilli());
  return writer_->Send(sctx_, protocol::kPresenceUpdate, update);
}

// Blocks until the loop has emptied the slot, which keeps the reader from running ahead. False
// means the session was cancelled and the result dropped.
bool PresenceSession::Offer(ReadResult r) {
  std::unique_lock lk(m_);
  sctx_.Wait(lk, cv_, [&] { return !slot_.has_value(); });
  if (slot_ || sctx_.Done()) return false;
  slot_ = std::move(r);
  lk.unlock();
  cv_.notify_all();
  return true;
}

void PresenceSession::ReadFrames() {
  for (;;) {
    auto msg = conn_->Read(sctx_);
    ReadResult r;
    if (!msg.ok()) {
      r.err = msg.error();
      Offer(std::move(r));
      break;
    }
    auto frame = protocol::DecodeFrame(msg->data);
    if (!frame.ok()) {
      r.err = frame.error();
      r.parse = true;
      Offer(std::move(r));
      break;
    }
    r.frame = std::move(frame).value();
    if (!Offer(std::move(r))) break;
  }
  {
    std::lock_guard lk(m_);
    reader_closed_ = true;
  }
  cv_.notify_all();
}

void PresenceSession::RunHeartbeat() {
  milliseconds interval = timing_.default_heartbeat;
  Clock::time_point due = Clock::now() + interval;
  for (;;) {
    std::optional<int64_t> next;
    {
      std::unique_lock lk(hb_m_);
      // Wakes for a new interval, for cancellation or when the next beat is due, whichever comes
      // first.
      sctx_.Wait(lk, hb_cv_, [&] { return hb_interval_.has_value(); }, due);
      if (sctx_.Done()) break;
      next = hb_interval_;
      hb_interval_.reset();
    }
    if (next) {
      // A new interval counts from its arrival; a firing not yet taken is dropped.
      // (A period beyond a year is taken as a year: no overflow.)
      int64_t seconds = std::min<int64_t>(*next, kLongestHeartbeatSeconds);
      // With the default unit, 25 gives 25,000 ms. Zero or a negative number falls back to the
      // default period, which prevents a loop of constant beats.
      interval = seconds > 0 ? timing_.heartbeat_unit * seconds : timing_.default_heartbeat;
      due = Clock::now() + interval;
      continue;
    }
    if (Clock::now() < due) continue;
    protocol::PresenceHeartbeatBody beat{app_.Now().UnixMilli()};
    if (writer_->Send(sctx_, protocol::kPresenceHeartbeat, beat)) break;
    // Counted from the end of the send, so a slow write delays later beats instead of causing a
    // burst.
    due = Clock::now() + interval;
  }
  {
    std::lock_guard lk(hb_m_);
    // Set on each way out of the loop, since teardown waits for it.
    hb_ended_ = true;
  }
  hb_cv_.notify_all();
}

}  // namespace

Error RunPresenceSession(App& app, const Context& ctx, const config::Config& cfg, const PresenceOptions& options) {
  PresenceSession session(app, ctx, cfg, options);
  return session.Run();
}

}  // namespace vc::runtime
