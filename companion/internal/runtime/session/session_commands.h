// The session command layer: the commands the phone sends inside a session
// (presence or LAN) are dispatched by kind, and each gets exactly one reply,
// its result or an "error" frame. A command never ends the session; only a
// reply that cannot be written does.
//
// The commands keep no state of their own: every session may make its own
// SessionCommands over the same host.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "companion/internal/adapter/client.h"
#include "companion/internal/base/context.h"
#include "companion/internal/base/error.h"
#include "companion/internal/base/json.h"
#include "companion/internal/protocol/bodies.h"
#include "companion/internal/protocol/frame.h"
#include "companion/internal/runtime/session/session_host.h"
#include "companion/internal/runtime/session/session_writer.h"

namespace vc::runtime {

// Marks that a session command writes into a client's record.
struct ClientMark {
  bool ok = false;
  std::string auth_state;  // failure: the failure's auth state
  std::string error_text;  // failure: the failure's text

  // "ok", last_ok_at now, last_error emptied.
  static ClientMark Success() { return ClientMark{true, "ok", ""}; }
  // The failure's auth state ("unknown" when it carries none) and its text;
  // last_ok_at unchanged.
  static ClientMark Failure(const base::Error& err);
};

class SessionCommands {
 public:
  explicit SessionCommands(SessionHost& host) : host_(host) {}

  // One session frame: dispatch by kind, exactly one reply (or none for an
  // unknown kind). An error means the reply could not be made or written.
  base::Error Handle(const base::Context& ctx, SessionWriter& writer, const protocol::Frame& frame);

 private:
  using Context = base::Context;
  using Error = base::Error;
  template <class T>
  using Result = base::Result<T>;

  base::Instant Now() const { return host_.GetTiming().now(); }
  Error WriteSessionErrorFrame(const Context& ctx, SessionWriter& w, const protocol::Frame& request,
                               const std::string& code, const std::string& message);
  // A protocol::FrameError keeps its code; any other failure is "client_error".
  Error WriteSessionOperationError(const Context& ctx, SessionWriter& writer, const Error& err,
                                   const protocol::Frame& request);

  Error HandleDiagPing(const Context& ctx, SessionWriter& w, const protocol::Frame& f);
  Error HandleCompanionStatus(const Context& ctx, SessionWriter& w, const protocol::Frame& f);
  Error HandleTorrentList(const Context& ctx, SessionWriter& w, const protocol::Frame& f);
  Error HandleTorrentControl(const Context& ctx, SessionWriter& w, const protocol::Frame& f,
                             const std::string& action);
  Error HandleTorrentAddMagnet(const Context& ctx, SessionWriter& w, const protocol::Frame& f);
  Error HandleTorrentAddFile(const Context& ctx, SessionWriter& w, const protocol::Frame& f);
  Error HandleTorrentGetPrefs(const Context& ctx, SessionWriter& w, const protocol::Frame& f);
  Error HandleTorrentSetPrefs(const Context& ctx, SessionWriter& w, const protocol::Frame& f);
  protocol::CompanionStatusBody CompanionStatusBody() const;

  Result<std::vector<protocol::TorrentSummary>> ListTorrents(const Context& ctx, const std::string& client_id);
  Result<adapter::AddResult> AddMagnet(const Context& ctx, const protocol::TorrentAddMagnetBody& body);
  Result<adapter::AddResult> AddFile(const Context& ctx, const protocol::TorrentAddFileBody& body);
  std::pair<int64_t, std::vector<protocol::TorrentControlError>> ControlTorrents(
      const Context& ctx, const std::vector<protocol::TorrentRef>& refs, const std::string& action);
  Result<protocol::TorrentPrefs> GetClientPrefs(const Context& ctx, const std::string& client_id);
  Result<protocol::TorrentPrefs> SetClientPrefs(const Context& ctx, const std::string& client_id,
                                                const protocol::TorrentPrefs& prefs);
  // Runs one adapter operation on a named client with the health bookkeeping
  // of a one-client command.
  Error WithOneClient(const Context& ctx, const std::string& requested_id,
                      const std::function<Error(const Context&, adapter::Client&)>& op);
  // Writes health marks into the stored records that still exist (by id),
  // in one cycle and one save (also when there is no mark).
  Error SaveClientMarks(const Context& ctx, const std::vector<std::pair<std::string, ClientMark>>& marks);

  SessionHost& host_;
};

// The reply rule: new id, current time, the request's sid, in_reply_to the
// request's id. A reply that would exceed the frame limit is replaced by an
// "error" frame "internal_error" (recorded on the host). body_json comes
// from protocol::EncodeBody.
base::Error WriteSessionReplyFrame(SessionHost& host, const base::Context& ctx, SessionWriter& writer,
                                   const protocol::Frame& request, std::string_view kind, std::string body_json);
// Records "session.command.error" and replies with an "error" frame.
base::Error WriteSessionErrorFrame(SessionHost& host, const base::Context& ctx, SessionWriter& writer,
                                   const protocol::Frame& request, const std::string& code,
                                   const std::string& message, const base::Json& details = base::Json::object());

// Torrent-client failure as a session error whose code follows its auth state.
base::Error AdaptOperationError(const base::Error& err, const std::string& client_id);

}  // namespace vc::runtime
