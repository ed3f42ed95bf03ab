// Torrent commands of a session: list, add a magnet or a file, pause, resume,
// remove, read and write preferences. Each runs one adapter operation per
// client under a time limit, on the client's kept logged-in adapter or a
// fresh one (ClientSessions), records the client's health in its record and
// answers once.
//
// Health marks are written into the records that still exist when the
// command ends (by id), in one cycle of their own: a client deleted or
// changed while a command ran stays deleted or changed.
#include <map>
#include <optional>

#include "companion/internal/adapter/errors.h"
#include "companion/internal/adapter/torrent_count_watch.h"
#include "companion/internal/base/base64.h"
#include "companion/internal/base/text.h"
#include "companion/internal/protocol/kinds.h"
#include "companion/internal/protocol/frame_error.h"
#include "companion/internal/runtime/session/session_commands.h"

namespace vc::runtime {

// Carries out torrent commands by turning a request body into adapter calls and the outcome into
// one reply frame. A handler decodes and checks the body, then calls the method that does the
// work; that method loads the stored configuration, finds clients by id, runs the operation and
// saves the health marks before the handler writes the reply. Problems found before an operation
// carry their own frame code, while most adapter failures pass through AdaptOperationError, which
// adds the client. Control commands differ: they report failures per torrent inside a normal
// result. Handlers return an error only when a reply cannot be encoded or written.
static_assert(adapter::kListFrameBytes == protocol::kMaxFrameBytes, "the adapters bound lists by the reply frame");

namespace code = protocol::code;
using base::Context;
using base::Error;
using base::Result;
using protocol::NewFrameError;
namespace {

// Compares ids exactly, so callers trim them first. Returns -1 when there is no match, which has
// to be checked before the index is cast to size_t.
int FindClientIndex(const std::vector<config::ClientConfig>& clients, const std::string& id) {
  for (size_t i = 0; i < clients.size(); ++i)
    if (clients[i].id == id) return static_cast<int>(i);
  return -1;
}

// The error carries the client_not_found code itself, so the phone receives that code and not a
// general failure.
Error NotConfigured(const std::string& id) {
  return NewFrameError(code::kClientNotFound, "client " + id + " is not configured");
}

ClientMark Success() { return ClientMark::Success(); }
ClientMark Failure(const Error& err) { return ClientMark::Failure(err); }

// A missing time stays missing. Turning it into 0 would show the phone a date in 1970.
std::optional<int64_t> Millis(const std::optional<adapter::Instant>& t) {
  if (!t) return std::nullopt;
  return t->UnixMilli();
}

// Copies field by field, so a field added to the adapter's type reaches the phone only once it is
// added here too. Times become milliseconds, and the adapter's eta_s is called eta_sec in the
// protocol.
protocol::TorrentSummary MapTorrentSummary(const adapter::TorrentSummary& a) {
  protocol::TorrentSummary p;
  p.client_id = a.client_id;
  p.hash = a.hash;
  p.name = a.name;
  p.state = a.state;
  p.progress = a.progress;
  p.size_bytes = a.size_bytes;
  p.downloaded_bytes = a.downloaded_bytes;
  p.uploaded_bytes = a.uploaded_bytes;
  p.download_speed_bps = a.download_speed_bps;
  p.upload_speed_bps = a.upload_speed_bps;
  p.eta_sec = a.eta_s;
  p.peers = a.peers;
  p.seeds = a.seeds;
  p.added_at = Millis(a.added_at);
  p.completed_at = Millis(a.completed_at);
  p.save_path = a.save_path;
  p.labels = a.labels;
  return p;
}

// Takes over only the four settings the protocol knows. Others the adapter may fill in, such as
// save_path, are not sent.
protocol::TorrentPrefs MapTorrentPrefs(const adapter::Preferences& a) {
  protocol::TorrentPrefs p;
  p.download_limit_bps = a.download_limit_bps;
  p.upload_limit_bps = a.upload_limit_bps;
  p.alt_speed_enabled = a.alt_speed_enabled;
  p.max_active_downloads = a.max_active_downloads;
  return p;
}

// The values are matched by position, so their order has to follow the fields of the protocol
// type.
protocol::TorrentAddResultBody AddResultBody(const adapter::AddResult& r) { return {r.hash, r.accepted, r.error}; }

// Treats whitespace as missing. It only tests the value, and the caller goes on with the untrimmed
// text.
bool Blank(const std::string& s) { return base::TrimSpace(s).empty(); }

}  // namespace

// The auth state is derived from the kind of error, for example "unreachable" or "unauthorised",
// and the text is kept as the client's last error.
ClientMark ClientMark::Failure(const Error& err) {
  return ClientMark{false, adapter::AuthStateForError(err), err.Text()};
}

Error SessionCommands::SaveClientMarks(const Context& ctx,
                                       const std::vector<std::pair<std::string, ClientMark>>& marks) {
  // Taken once, so the successful clients of one command share the same time.
  base::Instant now = Now();
  // The save flag is left as it is, so the cycle saves even when there are no marks or none of
  // them finds a record.
  return host_.UpdateConfig(ctx, false, [&](config::Config& c, bool&) -> Error {
    for (const auto& [id, mark] : marks) {
      // Looked up again in the fresh configuration, because positions from the command's earlier
      // load may have shifted in the meantime.
      int i = FindClientIndex(c.clients, id);
      if (i < 0) continue;  // deleted meanwhile: stays deleted
      auto& rec = c.clients[static_cast<size_t>(i)];
      // Only the health fields are written, so a name or address edited while the command ran is
      // kept.
      rec.auth_state = mark.auth_state;
      rec.last_error = mark.error_text;
      // A failure leaves the time of the last success in place.
      if (mark.ok) rec.last_ok_at = now;
    }
    return {};
  });
}

// Runs one operation on one client and records how it went. The operation receives a context with
// the time limit and has to use that one, since the outer context lacks the limit. It fills in the
// caller's result variables by reference.
Error SessionCommands::WithOneClient(const Context& ctx, const std::string& requested_id,
                         const std::function<Error(const Context&, adapter::Client&)>& op) {
  const std::string id = base::TrimSpace(requested_id);
  auto loaded = host_.LoadStoredConfig(ctx);
  if (!loaded.ok()) return loaded.error();
  int i = FindClientIndex(loaded->clients, id);
  if (i < 0) return NotConfigured(id);
  // Tells a failure to open the adapter from a failure of the operation itself. The two are
  // reported with different forms of the id below.
  bool open_failed = false;
  Error op_err;
  {
    auto [octx, cancel] = ctx.WithTimeout(host_.GetTiming().client_operation_timeout);
    op_err = host_.TorrentClientSessions().Run(
        loaded->clients[static_cast<size_t>(i)], [&](adapter::Client& c) { return op(octx, c); }, &open_failed);
    // Ends the timed context before the marks are saved. The save uses the outer context, so an
    // operation that ran out of time can still be recorded.
    cancel();
  }
  if (op_err) {
    // The result of this save is not looked at, because the operation's own error is what the
    // phone needs to hear.
    SaveClientMarks(ctx, {{id, Failure(op_err)}});
    // For a request with " a", a failure to open names "a" and a failure of the operation names "
    // a", as it was sent.
    return AdaptOperationError(op_err, open_failed ? id : requested_id);
  }
  // Success is reported only once the mark is stored. If the save fails, its error becomes the
  // result.
  return SaveClientMarks(ctx, {{id, Success()}});
}

// Lists one client, or all of them when the id is empty. The id has to be trimmed already, as a
// string of spaces would be looked up as an id. The result is all or nothing: torrents collected
// from earlier clients are dropped when a later one fails.
Result<std::vector<protocol::TorrentSummary>> SessionCommands::ListTorrents(const Context& ctx,
                                                                            const std::string& client_id) {
  auto loaded = host_.LoadStoredConfig(ctx);
  if (!loaded.ok()) return loaded.error();
  std::vector<config::ClientConfig> chosen;
  if (!client_id.empty()) {
    int i = FindClientIndex(loaded->clients, client_id);
    if (i < 0) return NotConfigured(client_id);
    chosen.push_back(loaded->clients[static_cast<size_t>(i)]);
  } else {
    chosen = loaded->clients;
  }
  std::vector<std::pair<std::string, ClientMark>> marks;
  std::vector<protocol::TorrentSummary> out;
  for (const auto& rec : chosen) {
    Error err;
    std::vector<adapter::TorrentSummary> torrents;
    {
      // The limit is started anew for each client, so a slow one does not use up the time of the
      // next. The whole command can therefore take up to the limit times the number of clients.
      auto [octx, cancel] = ctx.WithTimeout(host_.GetTiming().client_operation_timeout);
      err = host_.TorrentClientSessions().Run(rec, [&](adapter::Client& c) { return c.ListTorrents(octx, &torrents); });
      cancel();
    }
    if (err) {
      // The first failure ends the listing; marks made so far are kept.
      marks.emplace_back(rec.id, Failure(err));
      // Clients after the failing one have not been asked, so they get no mark and keep their
      // previous health.
      SaveClientMarks(ctx, marks);
      return AdaptOperationError(err, rec.id);
    }
    marks.emplace_back(rec.id, Success());
    out.reserve(out.size() + torrents.size());
    for (const auto& t : torrents) out.push_back(MapTorrentSummary(t));
  }
  if (Error err = SaveClientMarks(ctx, marks)) return err;
  return out;
}

Result<adapter::AddResult> SessionCommands::AddMagnet(const Context& ctx, const protocol::TorrentAddMagnetBody& body) {
  adapter::AddResult result;
  // Filled by position, in the order the adapter's input type declares its fields. The magnet is
  // passed on exactly as received.
  adapter::AddMagnetInput in{body.magnet, body.save_path, body.labels, body.paused};
  Error err = WithOneClient(ctx, body.client_id, [&](const Context& octx, adapter::Client& c) {
    return c.AddMagnet(octx, in, &result);
  });
  if (err) return err;
  return result;
}

// Checks and decodes the file before any client is looked up, so bad data is reported even when
// the client does not exist.
Result<adapter::AddResult> SessionCommands::AddFile(const Context& ctx, const protocol::TorrentAddFileBody& body) {
  // Comes first, so a request with a ticket is refused even if it also carries data.
  if (!Blank(body.upload_ticket))
    return NewFrameError(code::kNotImplemented,
                           "upload_ticket handling is not implemented in the companion runtime yet");
  if (Blank(body.data)) return NewFrameError(code::kBadRequest, "data is required when upload_ticket is not provided");
  auto data = base::Base64StdDecode(body.data);
  if (!data.ok()) return NewFrameError(code::kBadRequest, "data must be valid base64");
  adapter::AddResult result;
  // The decoded bytes are moved, not copied, as a torrent file can be large. The decoded value is
  // not used again after this.
  adapter::AddTorrentFileInput in{body.name, std::move(data).value(), body.save_path, body.labels, body.paused};
  Error err = WithOneClient(ctx, body.client_id, [&](const Context& octx, adapter::Client& c) {
    return c.AddTorrentFile(octx, in, &result);
  });
  if (err) return err;
  return result;
}

// Groups the references by client, runs the action once per client and returns the number updated
// together with the errors. It has no error result of its own: a failed client becomes an entry
// for each of its torrents, and the other clients are still served.
std::pair<int64_t, std::vector<protocol::TorrentControlError>> SessionCommands::ControlTorrents(
    const Context& ctx, const std::vector<protocol::TorrentRef>& refs, const std::string& action) {
  std::vector<protocol::TorrentControlError> errors;
  auto loaded = host_.LoadStoredConfig(ctx);
  // Without a configuration no torrent can be blamed, so the single entry has an empty hash.
  if (!loaded.ok()) return {0, {{"", loaded.error().Text()}}};

  // The vector keeps clients in the order they first appear, which the map alone would lose by
  // sorting the ids. The map only gives the position of each group.
  std::vector<std::pair<std::string, std::vector<std::string>>> groups;
  std::map<std::string, size_t> group_of;
  for (const auto& r : refs) {
    std::string id = base::TrimSpace(r.client_id), hash = base::TrimSpace(r.hash);
    // Incomplete references are skipped without an error entry. If all are incomplete, the result
    // is 0 updated and no errors.
    if (id.empty() || hash.empty()) continue;
    // Offers the next free position, which is used only for a new id. For the clients a, x, a the
    // positions are 0, 1 and then 0 again, so the third reference joins the first group.
    auto [it, fresh] = group_of.try_emplace(id, groups.size());
    if (fresh) groups.push_back({id, {}});
    // Duplicates are kept, so a hash sent twice is passed to the adapter twice.
    groups[it->second].second.push_back(hash);
  }

  int64_t updated = 0;
  std::vector<std::pair<std::string, ClientMark>> marks;
  auto fail_all = [&](const std::vector<std::string>& hashes, const std::string& text) {
    for (const auto& h : hashes) errors.push_back({h, text});
  };
  for (const auto& [id, hashes] : groups) {
    int i = FindClientIndex(loaded->clients, id);
    // No mark is made, since there is no record to write it to.
    if (i < 0) {
      fail_all(hashes, "client " + id + " is not configured");
      continue;
    }
    std::vector<adapter::TorrentRef> targets;
    for (const auto& h : hashes) targets.push_back({h});
    adapter::ControlResult res;
    Error err;
    {
      auto [octx, cancel] = ctx.WithTimeout(host_.GetTiming().client_operation_timeout);
      err = host_.TorrentClientSessions().Run(loaded->clients[static_cast<size_t>(i)], [&](adapter::Client& c) {
        // Any action other than "pause" and "resume" ends in Remove, so callers may pass only
        // those two or "remove".
        if (action == "pause") return c.Pause(octx, targets, &res);
        if (action == "resume") return c.Resume(octx, targets, &res);
        return c.Remove(octx, targets, /*delete_data=*/false, &res);  // never deletes downloaded data
      });
      cancel();
    }
    if (err) {
      marks.emplace_back(id, Failure(err));
      // The call failed as a whole, so each hash gets the same text and nothing from res is
      // counted.
      fail_all(hashes, err.Text());
      continue;
    }
    // The client answered, which counts as healthy even if it reports errors for single torrents.
    marks.emplace_back(id, Success());
    updated += res.updated;
    for (const auto& e : res.errors) errors.push_back({e.hash, e.error});
  }
  // One save covers the clients that were reached. Its outcome does not appear in the result,
  // which describes only the torrents.
  SaveClientMarks(ctx, marks);
  return {updated, std::move(errors)};
}

Result<protocol::TorrentPrefs> SessionCommands::GetClientPrefs(const Context& ctx, const std::string& client_id) {
  adapter::Preferences prefs;
  Error err = WithOneClient(ctx, client_id, [&](const Context& octx, adapter::Client& c) {
    return c.GetPreferences(octx, &prefs);
  });
  if (err) return err;
  return MapTorrentPrefs(prefs);
}

// Returns the preferences as requested and does not read them back, so the reply shows what was
// asked for and not what the daemon may have made of it.
Result<protocol::TorrentPrefs> SessionCommands::SetClientPrefs(const Context& ctx, const std::string& client_id,
                                                   const protocol::TorrentPrefs& prefs) {
  adapter::Preferences in;
  // Unset values stay unset on the way to the adapter, so a setting the phone did not mention is
  // not turned into 0 or false.
  in.download_limit_bps = prefs.download_limit_bps;
  in.upload_limit_bps = prefs.upload_limit_bps;
  in.alt_speed_enabled = prefs.alt_speed_enabled;
  in.max_active_downloads = prefs.max_active_downloads;
  Error err = WithOneClient(ctx, client_id, [&](const Context& octx, adapter::Client& c) {
    return c.SetPreferences(octx, in);
  });
  if (err) return err;
  return prefs;
}

// ---- handlers ----

Error SessionCommands::HandleTorrentList(const Context& ctx, SessionWriter& w, const protocol::Frame& f) {
  protocol::TorrentListBody body;
  if (Error err = DecodeSessionBody(f, body)) return WriteSessionErrorFrame(ctx, w, f, code::kBadRequest, err.Text());
  // Trimmed here because ListTorrents compares the id as it is. An id of spaces becomes empty and
  // so means all clients.
  auto list = ListTorrents(ctx, base::TrimSpace(body.client_id));
  if (!list.ok()) return WriteSessionOperationError(ctx, w, list.error(), f);
  protocol::TorrentListResultBody result{std::move(list).value()};
  auto json = protocol::EncodeBody(result);
  if (!json.ok()) return Error::Wrap("marshal frame body", json.error());
  // A list too large for one frame is answered with internal_error at this point, and the session
  // goes on.
  return WriteSessionReplyFrame(host_, ctx, w, f, protocol::kTorrentListResult, std::move(json).value());
}

// The action decides both the adapter call and the kind of the reply, so "remove" is answered with
// "torrent.remove_result".
Error SessionCommands::HandleTorrentControl(const Context& ctx, SessionWriter& w, const protocol::Frame& f,
                                const std::string& action) {
  protocol::TorrentControlBody body;
  if (Error err = DecodeSessionBody(f, body)) return WriteSessionErrorFrame(ctx, w, f, code::kBadRequest, err.Text());
  // Only a missing or empty list is refused. A list whose references are all incomplete passes and
  // gets a result with nothing updated.
  if (body.torrents.empty()) return WriteSessionErrorFrame(ctx, w, f, code::kBadRequest, "torrents is required");
  auto [updated, errors] = ControlTorrents(ctx, body.torrents, action);
  protocol::TorrentControlResultBody result{updated, std::move(errors)};
  auto json = protocol::EncodeBody(result);
  if (!json.ok()) return Error::Wrap("marshal frame body", json.error());
  return WriteSessionReplyFrame(host_, ctx, w, f, protocol::TorrentControlResultKind(action), std::move(json).value());
}

Error SessionCommands::HandleTorrentAddMagnet(const Context& ctx, SessionWriter& w, const protocol::Frame& f) {
  protocol::TorrentAddMagnetBody body;
  if (Error err = DecodeSessionBody(f, body)) return WriteSessionErrorFrame(ctx, w, f, code::kBadRequest, err.Text());
  // Checked before the configuration is read, so these requests leave no health mark.
  if (Blank(body.client_id) || Blank(body.magnet))
    return WriteSessionErrorFrame(ctx, w, f, code::kBadRequest, "client_id and magnet are required");
  auto added = AddMagnet(ctx, body);
  if (!added.ok()) return WriteSessionOperationError(ctx, w, added.error(), f);
  auto json = protocol::EncodeBody(AddResultBody(*added));
  if (!json.ok()) return Error::Wrap("marshal frame body", json.error());
  return WriteSessionReplyFrame(host_, ctx, w, f, protocol::kTorrentAddMagnetResult, std::move(json).value());
}

Error SessionCommands::HandleTorrentAddFile(const Context& ctx, SessionWriter& w, const protocol::Frame& f) {
  protocol::TorrentAddFileBody body;
  if (Error err = DecodeSessionBody(f, body)) return WriteSessionErrorFrame(ctx, w, f, code::kBadRequest, err.Text());
  // Only the id and name are checked here. The ticket and data are left to AddFile, which answers
  // with its own codes.
  if (Blank(body.client_id) || Blank(body.name))
    return WriteSessionErrorFrame(ctx, w, f, code::kBadRequest, "client_id and name are required");
  auto added = AddFile(ctx, body);
  if (!added.ok()) return WriteSessionOperationError(ctx, w, added.error(), f);
  auto json = protocol::EncodeBody(AddResultBody(*added));
  if (!json.ok()) return Error::Wrap("marshal frame body", json.error());
  return WriteSessionReplyFrame(host_, ctx, w, f, protocol::kTorrentAddFileResult, std::move(json).value());
}

Error SessionCommands::HandleTorrentGetPrefs(const Context& ctx, SessionWriter& w, const protocol::Frame& f) {
  protocol::TorrentGetPrefsBody body;
  if (Error err = DecodeSessionBody(f, body)) return WriteSessionErrorFrame(ctx, w, f, code::kBadRequest, err.Text());
  if (Blank(body.client_id)) return WriteSessionErrorFrame(ctx, w, f, code::kBadRequest, "client_id is required");
  auto prefs = GetClientPrefs(ctx, body.client_id);
  if (!prefs.ok()) return WriteSessionOperationError(ctx, w, prefs.error(), f);
  // Repeats the id as it was sent, not trimmed, so the phone can match it with its request.
  auto json = protocol::EncodeBody(protocol::TorrentPrefsResultBody{body.client_id, *prefs});
  if (!json.ok()) return Error::Wrap("marshal frame body", json.error());
  return WriteSessionReplyFrame(host_, ctx, w, f, protocol::kTorrentPrefsResult, std::move(json).value());
}

Error SessionCommands::HandleTorrentSetPrefs(const Context& ctx, SessionWriter& w, const protocol::Frame& f) {
  protocol::TorrentSetPrefsBody body;
  if (Error err = DecodeSessionBody(f, body)) return WriteSessionErrorFrame(ctx, w, f, code::kBadRequest, err.Text());
  // A body of "null" decodes without error into empty fields and is stopped here.
  if (Blank(body.client_id)) return WriteSessionErrorFrame(ctx, w, f, code::kBadRequest, "client_id is required");
  auto prefs = SetClientPrefs(ctx, body.client_id, body.prefs);
  if (!prefs.ok()) return WriteSessionOperationError(ctx, w, prefs.error(), f);
  // Holds only the preferences named in the request. A request with just dl_limit_bps set to 100
  // gets exactly that one back.
  auto json = protocol::EncodeBody(protocol::TorrentPrefsResultBody{body.client_id, *prefs});
  if (!json.ok()) return Error::Wrap("marshal frame body", json.error());
  return WriteSessionReplyFrame(host_, ctx, w, f, protocol::kTorrentPrefsResult, std::move(json).value());
}

}  // namespace vc::runtime
