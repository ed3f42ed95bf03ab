// One LAN connection from a phone: the handshake ("signal.probe" answered by
// "signal.probe_ok") and the session loop that hands every later frame to the
// runtime. Independent of sockets, so that it runs on any byte stream.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "companion/internal/base/context.h"
#include "companion/internal/base/error.h"
#include "companion/internal/protocol/bodies.h"
#include "companion/internal/protocol/frame.h"
#include "companion/internal/protocol/frame_error.h"
#include "companion/internal/protocol/frame_writer.h"
#include "companion/internal/protocol/stream.h"

namespace vc::localprobe {

// An authorised LAN session.
struct Session {
  std::string session_id;
  std::string owner_id;   // the account that owns the companion
  std::string device_id;  // the phone's device id
};

// Sends whole frames to the phone.
using protocol::FrameWriter;

// What the runtime does with a connection: authorise its probe, then handle
// every later frame. Called from the connections' threads at once.
class SessionHooks {
 public:
  virtual ~SessionHooks() = default;
  // Checks a probe and returns its session; a protocol::FrameError is sent to
  // the phone with its code.
  virtual base::Result<Session> Authorize(const base::Context& ctx, const protocol::SignalProbeBody& probe) = 0;
  // Handles one frame of an authorised session. A protocol::FrameError is sent
  // to the phone and the session goes on; any other error ends the session.
  virtual base::Error HandleFrame(const base::Context& ctx, const Session& session, FrameWriter& writer,
                                  const protocol::Frame& frame) = 0;
};

enum class LogLevel { kDebug, kWarn };
// A log line with its one attribute, "error".
using LogFunc = std::function<void(LogLevel, std::string_view message, std::string_view error)>;

// What a connection reads from and writes to.
class ConnectionIo {
 public:
  virtual ~ConnectionIo() = default;
  // Allows the next frame read `timeout` from now.
  virtual void ArmReadDeadline(std::chrono::milliseconds timeout) = 0;
  virtual protocol::ByteReader& Reader() = 0;
  virtual FrameWriter& Writer() = 0;
};

struct ConnectionParams {
  LogFunc log;
  std::string lan_nonce;
  SessionHooks* hooks = nullptr;  // absent: every probe is refused
  std::chrono::milliseconds read_timeout{60000};
  base::Context ctx = base::Context::Background();  // handed to the hooks
  // The probe must arrive within this (and within read_timeout): a
  // connection that never says who it is holds a slot for no longer.
  std::chrono::milliseconds handshake_timeout{10000};
  // Told once the probe is authorised, before the phone is told so.
  std::function<void()> on_session;
};

// Runs the connection's handshake and session until either side ends it. The
// caller closes the connection afterwards.
void ServeConnection(ConnectionIo& io, const ConnectionParams& params);

// Sends an "error" frame answering `request` (its sid and id); the result of
// the write is returned.
base::Error WriteError(const base::Context& ctx, FrameWriter& writer, const std::string& code,
                       const std::string& message, const protocol::Frame& request,
                       const base::Json& details = base::Json::object());

}  // namespace vc::localprobe
