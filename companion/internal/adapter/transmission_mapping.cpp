/*
 * Turns Transmission's RPC replies into the shared adapter records and rewrites request arguments
 * into the underscored style. Members are read through TransmissionReadValue, which also finds a
 * hyphenated name in its underscored spelling. A torrent list is streamed:
 * TransmissionTorrentStream filters each element's members, MapTransmissionTorrent makes a summary
 * of it with the state from MapTransmissionState, and the result is appended to the caller's list.
 * Nothing is kept between calls except one constant list of field names.
 */
#include "companion/internal/adapter/transmission_mapping.h"

#include <algorithm>
#include <limits>

#include "companion/internal/adapter/common.h"

#include "companion/internal/base/base64.h"
#include "companion/internal/base/text.h"

namespace vc::adapter {

using nlohmann::json;

// TransmissionTorrentStream uses these names as its filter as well. A member that the mapping
// reads must therefore be listed here, or it is dropped before the mapping sees it.
std::vector<std::string> TransmissionTorrentFields(bool labels, bool groups) {
  std::vector<std::string> f = {"hashString",       "name",          "status",         "percentDone",
                                "rateDownload",     "rateUpload",    "eta",            "downloadDir",
                                "addedDate",        "peersSendingToUs", "peersGettingFromUs", "sizeWhenDone",
                                "downloadedEver",   "uploadedEver",  "error",          "errorString",
                                "isFinished"};
  if (labels) f.push_back("labels");
  if (groups) f.push_back("group");
  return f;
}

// The exact spelling wins; "download-dir" is then tried as "download_dir". The result points into
// obj and is valid only as long as obj is.
const json* TransmissionReadValue(const json& obj, std::string_view name) {
  if (const json* v = Member(obj, name)) return v;
  if (name.find('-') == std::string_view::npos) return nullptr;
  std::string alt(name);
  std::replace(alt.begin(), alt.end(), '-', '_');
  return Member(obj, alt);
}

TorrentState MapTransmissionState(const json& t) {
  auto v = [&](std::string_view k) { return TransmissionReadValue(t, k); };
  // Errors come before the status, so a torrent with status 6 and an error text is "error", not
  // "seeding". Either a positive code or a text that is not blank is enough.
  if (ValueAsInt64(v("error")) > 0 || !base::TrimSpace(ValueAsString(v("errorString"))).empty()) return torrent_state::kError;
  int64_t status = ValueAsInt64(v("status"));
  double done = ValueAsFloat(v("percentDone"));
  switch (status) {
    // Stopped says nothing about progress, so percentDone decides: 1 gives completed, 0.4 paused
    // and 0 unknown. isFinished gives completed whatever the progress.
    case 0:
      if (ValueAsBool(v("isFinished")) || done >= 1) return torrent_state::kCompleted;
      if (done > 0) return torrent_state::kPaused;
      return torrent_state::kUnknown;
    // In Transmission's numbering 1 is waiting for a check and 2 is checking; 3 and 5 below are
    // waiting to download and waiting to seed.
    case 1:
    case 2: return torrent_state::kChecking;
    case 3:
    case 5: return torrent_state::kQueued;
    case 4: return torrent_state::kDownloading;
    case 6: return torrent_state::kSeeding;
    default: return torrent_state::kUnknown;
  }
}

TorrentSummary MapTransmissionTorrent(const json& t, const std::string& client_id) {
  auto v = [&](std::string_view k) { return TransmissionReadValue(t, k); };
  TorrentSummary s;
  s.client_id = client_id;
  s.hash = ValueAsString(v("hashString"));
  s.name = ValueAsString(v("name"));
  s.state = MapTransmissionState(t);
  s.progress = ValueAsFloat(v("percentDone"));
  s.size_bytes = ValueAsInt64(v("sizeWhenDone"));
  s.downloaded_bytes = ValueAsInt64(v("downloadedEver"));
  s.uploaded_bytes = ValueAsInt64(v("uploadedEver"));
  s.download_speed_bps = ValueAsInt64(v("rateDownload"));
  s.upload_speed_bps = ValueAsInt64(v("rateUpload"));
  // Transmission sends negative numbers when it has no estimate, so those leave eta_s empty
  // instead of showing as a time.
  if (int64_t eta = ValueAsInt64(v("eta")); eta >= 0) s.eta_s = eta;
  s.peers = ValueAsInt64(v("peersGettingFromUs"));
  s.seeds = ValueAsInt64(v("peersSendingToUs"));
  s.added_at = NullableUnixTime(ValueAsInt64(v("addedDate")));
  s.save_path = ValueAsString(v("downloadDir"));
  // The group is shown as the first label, and a label equal to it is not repeated: group "tv"
  // with labels "hd" and "tv" gives "tv", "hd".
  if (std::string g = base::TrimSpace(ValueAsString(v("group"))); !g.empty()) s.labels.push_back(std::move(g));
  for (std::string& l : ValueAsStringSlice(v("labels")))
    if (std::find(s.labels.begin(), s.labels.end(), l) == s.labels.end()) s.labels.push_back(std::move(l));
  return s;
}

// Takes a plain string, or an object whose "message" may be refined by data.error_string:
// "Invalid" with "bad path" gives "Invalid: bad path". Any other shape comes back as its JSON
// text, so the caller has something to show.
std::string TransmissionErrorMessage(const json& e) {
  if (e.is_string() && !e.get_ref<const std::string&>().empty()) return e.get<std::string>();
  if (e.is_object()) {
    const json* m = Member(e, "message");
    if (m && m->is_string() && !m->get_ref<const std::string&>().empty()) {
      std::string msg = m->get<std::string>();
      const json* data = Member(e, "data");
      const json* why = data ? Member(*data, "error_string") : nullptr;
      if (why && why->is_string() && !why->get_ref<const std::string&>().empty()) msg += ": " + why->get<std::string>();
      return msg;
    }
  }
  std::string text = JsonText(e);
  return text.empty() ? "Transmission RPC error" : text;
}

// Missing parts count as 0 and each part ends at its first character that is not a digit, so
// "v4.1" reads as 4.1.0 and "4.0.6-beta" as 4.0.6.
bool SemverAtLeast(std::string_view text, int major, int minor, int patch) {
  std::string t = base::TrimSpace(text);
  std::string_view rest = t;
  if (!rest.empty() && rest.front() == 'v') rest.remove_prefix(1);
  int64_t parts[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    std::size_t dot = rest.find('.');
    std::string_view part = rest.substr(0, dot);
    int64_t n = 0;
    bool overflow = false;
    for (char c : part) {
      if (c < '0' || c > '9') break;
      // Tested before multiplying, so n never passes the largest int. With the digit 7 the limit
      // for n is 214748364, which gives exactly 2147483647. A part beyond that counts as 0.
      if (n > (std::numeric_limits<int>::max() - (c - '0')) / 10) {
        overflow = true;
        break;
      }
      n = n * 10 + (c - '0');
    }
    parts[i] = overflow ? 0 : n;
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  const int64_t want[3] = {major, minor, patch};
  // The first part that differs decides: 3.10.0 is at least 3.9.9 because 10 beats 9, and the last
  // part is not looked at.
  for (int i = 0; i < 3; ++i)
    if (parts[i] != want[i]) return parts[i] > want[i];
  return true;
}

namespace {
// Recurses together with TransmissionAdaptArguments. Strings are changed only inside a "fields"
// array, where they are member names; elsewhere they are data, and a label such as "sci-fi" must
// keep its hyphen.
json AdaptValue(const json& v, const std::string& key) {
  if (v.is_object()) return TransmissionAdaptArguments(v);
  if (v.is_array()) {
    json out = json::array();
    for (const json& e : v) {
      if (key == "fields" && e.is_string()) {
        std::string s = e.get<std::string>();
        std::replace(s.begin(), s.end(), '-', '_');
        out.push_back(std::move(s));
      } else {
        out.push_back(AdaptValue(e, key));
      }
    }
    return out;
  }
  return v;
}
}  // namespace

json TransmissionAdaptArguments(const json& args) {
  json out = json::object();
  for (auto it = args.begin(); it != args.end(); ++it) {
    std::string k = it.key();
    std::replace(k.begin(), k.end(), '-', '_');
    out[k] = AdaptValue(it.value(), k);
  }
  return out;
}

Preferences TransmissionPreferencesFromSession(const json& session) {
  Preferences p;
  p.save_path = base::TrimSpace(ValueAsString(TransmissionReadValue(session, "download-dir")));
  // The daemon's setting has the opposite sense, hence the negation. Without the member the
  // optional stays empty, which means not known.
  if (const json* s = TransmissionReadValue(session, "start-added-torrents")) p.start_paused_enabled = !ValueAsBool(s);
  if (!p.save_path.empty()) p.path_hints.push_back(p.save_path);
  // The directory for unfinished data is a hint only while the daemon has it switched on, and not
  // when it equals the save path.
  if (ValueAsBool(TransmissionReadValue(session, "incomplete-dir-enabled"))) {
    std::string dir = base::TrimSpace(ValueAsString(TransmissionReadValue(session, "incomplete-dir")));
    if (!dir.empty() && std::find(p.path_hints.begin(), p.path_hints.end(), dir) == p.path_hints.end())
      p.path_hints.push_back(dir);
  }
  return p;
}

// The callback keeps the raw lists pointer, so both lists must outlive the stream, while client_id
// is copied. The index passed as path follows the order of st.paths.
ReplyStream TransmissionTorrentStream(const std::string& client_id, std::vector<TorrentSummary> (*lists)[2]) {
  static const std::vector<std::string> kFields = TransmissionTorrentFields(true, true);
  ReplyStream st;
  st.paths = {{"arguments", "torrents"}, {"result", "torrents"}};
  st.keep_member = [](const std::string& k) -> std::optional<std::string> {
    if (std::find(kFields.begin(), kFields.end(), k) != kFields.end()) return k;
    return std::nullopt;
  };
  st.on_element = [client_id, lists](int path, const std::string&, json&& t) {
    if (t.is_object()) (*lists)[path].push_back(MapTransmissionTorrent(t, client_id));
  };
  return st;
}

}  // namespace vc::adapter
