/*
 * Translates Deluge's JSON into the adapter's shared torrent and preference types. One field list
 * serves both ends of a listing: the client requests those fields, and the stream filter keeps
 * only those while parsing. Each torrent object under "result" is then mapped and appended to the
 * caller's list, with its key as the hash.
 */
#include "companion/internal/adapter/deluge_mapping.h"

#include <algorithm>

#include "companion/internal/adapter/common.h"

#include "companion/internal/base/base64.h"
#include "companion/internal/base/text.h"

namespace vc::adapter {

using nlohmann::json;

// Must name every key that MapDelugeTorrent reads; a key left out here is neither requested nor
// kept by the stream.
const std::vector<std::string>& DelugeTorrentFields() {
  static const std::vector<std::string> kFields = {
      "name",     "total_size", "state",     "progress",  "download_payload_rate", "upload_payload_rate",
      "eta",      "save_path",  "time_added", "num_seeds", "num_peers",            "total_done",
      "total_uploaded", "label"};
  return kFields;
}

TorrentState MapDelugeState(std::string_view state, double fraction) {
  std::string s = base::ToLower(state);
  if (s == "error") return torrent_state::kError;
  if (s == "checking") return torrent_state::kChecking;
  if (s == "queued" || s == "queuing") return torrent_state::kQueued;
  if (s == "downloading" || s == "active") return torrent_state::kDownloading;
  if (s == "seeding") return torrent_state::kSeeding;
  if (s == "paused") return fraction >= 1 ? torrent_state::kCompleted : torrent_state::kPaused;
  return torrent_state::kUnknown;
}

TorrentSummary MapDelugeTorrent(const std::string& hash, const json& t, const std::string& client_id) {
  auto v = [&](std::string_view k) { return Member(t, k); };
  TorrentSummary s;
  s.client_id = client_id;
  s.hash = hash;
  s.name = ValueAsString(v("name"));
  // Deluge reports percent, so 50 becomes 0.5. This has to precede the state mapping, which
  // compares the fraction with 1.
  s.progress = ValueAsFloat(v("progress")) / 100;
  s.state = MapDelugeState(ValueAsString(v("state")), s.progress);
  s.size_bytes = ValueAsInt64(v("total_size"));
  s.downloaded_bytes = ValueAsInt64(v("total_done"));
  s.uploaded_bytes = ValueAsInt64(v("total_uploaded"));
  s.download_speed_bps = ValueAsInt64(v("download_payload_rate"));
  s.upload_speed_bps = ValueAsInt64(v("upload_payload_rate"));
  // A negative eta leaves the field unset, while 0 is stored as a real value.
  if (int64_t eta = ValueAsInt64(v("eta")); eta >= 0) s.eta_s = eta;
  s.peers = ValueAsInt64(v("num_peers"));
  s.seeds = ValueAsInt64(v("num_seeds"));
  s.added_at = NullableUnixTime(ValueAsInt64(v("time_added")));
  s.save_path = ValueAsString(v("save_path"));
  if (std::string label = base::TrimSpace(ValueAsString(v("label"))); !label.empty()) s.labels.push_back(std::move(label));
  return s;
}

Preferences DelugePreferencesFromConfig(const json& c) {
  Preferences p;
  if (!c.is_object()) return p;
  p.save_path = base::TrimSpace(ValueAsString(Member(c, "download_location")));
  if (!p.save_path.empty()) p.path_hints.push_back(p.save_path);
  if (ValueAsBool(Member(c, "move_completed"))) {
    std::string dir = base::TrimSpace(ValueAsString(Member(c, "move_completed_path")));
    // The completed directory is added only if it differs from the download directory. "/dl" and
    // "/done" give two hints in that order; "/dl" twice gives one.
    if (!dir.empty() && std::find(p.path_hints.begin(), p.path_hints.end(), dir) == p.path_hints.end())
      p.path_hints.push_back(dir);
  }
  p.start_paused_enabled = ValueAsBool(Member(c, "add_paused"));
  return p;
}

// client_id is copied into the callback, but out is a bare pointer, so the vector must live as
// long as the stream is in use.
ReplyStream DelugeTorrentStream(const std::string& client_id, std::vector<TorrentSummary>* out) {
  ReplyStream st;
  st.paths = {{"result"}};
  st.keep_member = [](const std::string& k) -> std::optional<std::string> {
    const auto& f = DelugeTorrentFields();
    if (std::find(f.begin(), f.end(), k) != f.end()) return k;
    return std::nullopt;
  };
  st.on_element = [client_id, out](int, const std::string& key, json&& t) {
    // Entries that are not objects are skipped, so one odd value does not spoil the rest of the
    // listing.
    if (t.is_object()) out->push_back(MapDelugeTorrent(key, t, client_id));
  };
  return st;
}

}  // namespace vc::adapter
