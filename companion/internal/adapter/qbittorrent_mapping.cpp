/*
 * Turns qBittorrent's JSON replies into torrent summaries and preferences, and a list of labels
 * into the category and tags fields of an add. ParseQBittorrentTorrents streams the root array:
 * KnownTorrentKey picks the members to keep while the text is read, and MapTorrent converts one
 * element at a time. ParseQBittorrentPreferences works on the whole parsed object and looks its
 * keys up without regard to case. Both read values through the same helpers, which accept an
 * absent or null member but refuse a wrong type, so one bad field fails the entire reply.
 */
#include "companion/internal/adapter/qbittorrent_mapping.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

#include "companion/internal/adapter/common.h"
#include "companion/internal/adapter/reply_json.h"

#include "companion/internal/base/base64.h"
#include "companion/internal/base/text.h"

namespace vc::adapter {

using nlohmann::json;

// The state name decides first; progress matters only for the group that may be finished and for
// names not listed. So "pausedUP" is completed at 1.0 but paused at 0.4.
TorrentState MapQBittorrentState(std::string_view state, double progress) {
  // A progress that is not a number counts as unfinished.
  bool done = !std::isnan(progress) && progress >= 1.0;
  if (state == "error" || state == "errored" || state == "missingFiles") return torrent_state::kError;
  // "checkingDL" is reported as downloading, while the other two checking states below have a
  // state of their own.
  if (state == "metaDL" || state == "forcedMetaDL" || state == "forcedDL" || state == "stalledDL" ||
      state == "downloading" || state == "allocating" || state == "checkingDL")
    return torrent_state::kDownloading;
  if (state == "checkingUP" || state == "checkingResumeData") return torrent_state::kChecking;
  if (state == "pausedDL" || state == "stoppedDL") return torrent_state::kPaused;
  if (state == "pausedUP" || state == "stoppedUP" || state == "completed" || state == "moving")
    return done ? torrent_state::kCompleted : torrent_state::kPaused;
  if (state == "queuedDL" || state == "queuedUP") return torrent_state::kQueued;
  if (state == "forcedUP" || state == "stalledUP" || state == "uploading") return torrent_state::kSeeding;
  // An unlisted or empty name is completed at full progress and unknown below it.
  return done ? torrent_state::kCompleted : torrent_state::kUnknown;
}

// The category comes first, then the tags in their given order: "films" with "new, hd" gives
// films, new, hd. Blank pieces are dropped and duplicates are kept.
std::vector<std::string> MergeQBittorrentLabels(std::string_view category, std::string_view tags) {
  std::vector<std::string> out;
  std::string c = base::TrimSpace(category);
  if (!c.empty()) out.push_back(std::move(c));
  while (true) {
    std::size_t comma = tags.find(',');
    std::string piece = base::TrimSpace(tags.substr(0, comma));
    if (!piece.empty()) out.push_back(std::move(piece));
    // Must come before the removal below: npos + 1 wraps to 0, so nothing would be removed and the
    // loop would not end.
    if (comma == std::string_view::npos) break;
    tags.remove_prefix(comma + 1);
  }
  return out;
}

// The reverse of MergeQBittorrentLabels: the first label that is not blank becomes the category
// and the rest become tags. " films ", "", "new", "hd" give category "films" and tags "new,hd";
// with only blank labels no field is added.
void ApplyQBittorrentLabelFields(std::vector<std::pair<std::string, std::string>>* fields,
                                 const std::vector<std::string>& labels) {
  std::vector<std::string> clean;
  for (const auto& l : labels) {
    std::string t = base::TrimSpace(l);
    if (!t.empty()) clean.push_back(std::move(t));
  }
  if (clean.empty()) return;
  fields->emplace_back("category", clean[0]);
  if (clean.size() >= 2) {
    std::string tags;
    // Starts at 1 because clean[0] is already the category, so the first comma goes in front of
    // the third label.
    for (std::size_t i = 1; i < clean.size(); ++i) {
      if (i > 1) tags.push_back(',');
      tags += clean[i];
    }
    fields->emplace_back("tags", std::move(tags));
  }
}

namespace {

// The default covers both integer kinds. Callers deal with null beforehand, because it would be
// called a number here.
const char* TypeName(const json& v) {
  switch (v.type()) {
    case json::value_t::string: return "a string";
    case json::value_t::boolean: return "a boolean";
    case json::value_t::array: return "an array";
    case json::value_t::object: return "an object";
    case json::value_t::number_float: return "a fraction";
    default: return "a number";
  }
}

// Gives texts such as: torrent field "size" holds a string, not an integer.
base::Error WrongType(std::string_view record, std::string_view key, const json& v, std::string_view want) {
  return base::Error::New(std::string(record) + " field \"" + std::string(key) + "\" holds " + TypeName(v) +
                          ", not " + std::string(want));
}

// Decodes one member: absent or null leaves the zero value.
base::Error ReadText(const json* v, std::string_view rec, std::string_view key, std::string* out) {
  if (!v || v->is_null()) return {};
  if (!v->is_string()) return WrongType(rec, key, *v, "a string");
  *out = v->get<std::string>();
  return {};
}

// Takes whole numbers only; 1.5 is a wrong type. As in the other helpers, out is untouched on an
// absent or null member, so the caller's initial value is the default.
base::Error ReadInt(const json* v, std::string_view rec, std::string_view key, int64_t* out) {
  if (!v || v->is_null()) return {};
  // Tested before the general integer case, because is_number_integer is also true for unsigned
  // values and the range check would then be skipped.
  if (v->is_number_unsigned()) {
    // Compared before the cast: 9223372036854775808 is one more than int64_t can hold and is
    // refused, not turned negative.
    if (v->get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
      return base::Error::New(std::string(rec) + " field \"" + std::string(key) + "\" is out of range");
    *out = static_cast<int64_t>(v->get<uint64_t>());
    return {};
  }
  if (v->is_number_integer()) {
    *out = v->get<int64_t>();
    return {};
  }
  return WrongType(rec, key, *v, "an integer");
}

base::Error ReadFloat(const json* v, std::string_view rec, std::string_view key, double* out) {
  if (!v || v->is_null()) return {};
  // Whole numbers are accepted too, so a progress written as 1 reads as 1.0.
  if (!v->is_number()) return WrongType(rec, key, *v, "a number");
  *out = v->get<double>();
  return {};
}

// The optional stays empty when the member is absent, which lets the caller tell a missing setting
// from false.
base::Error ReadBool(const json* v, std::string_view rec, std::string_view key, std::optional<bool>* out) {
  if (!v || v->is_null()) return {};
  if (!v->is_boolean()) return WrongType(rec, key, *v, "a boolean");
  *out = v->get<bool>();
  return {};
}

// Only these members survive the streamed parse, so a field newly read in MapTorrent has to be
// listed here too, and the array size raised with it.
constexpr std::array<std::string_view, 17> kTorrentKeys = {
    "hash", "name",       "state",      "progress", "size",      "downloaded", "uploaded", "dlspeed",  "upspeed",
    "eta",  "num_leechs", "num_seeds", "added_on", "completion_on", "save_path", "tags",    "category"};

// Fills out field by field and stops at the first bad one, so after an error out is partly filled
// and has to be discarded.
base::Error MapTorrent(const json& t, const std::string& client_id, TorrentSummary* out) {
  out->client_id = client_id;
  // A null entry is not an error: it gives a summary with just the client id and the unknown
  // state.
  if (t.is_null()) {
    out->state = MapQBittorrentState("", 0);
    return {};
  }
  if (!t.is_object()) return base::Error::New(std::string("torrent entry is ") + TypeName(t) + ", not an object");
  constexpr std::string_view r = "torrent";
  std::string state, tags, category;
  int64_t eta = -1, added = 0, completed = 0;
  bool has_eta = false;
  base::Error err;
  // An exact lookup is enough here, as KnownTorrentKey has already given the members their listed
  // spelling.
  auto m = [&](std::string_view k) { return Member(t, k); };
  if ((err = ReadText(m("hash"), r, "hash", &out->hash))) return err;
  if ((err = ReadText(m("name"), r, "name", &out->name))) return err;
  if ((err = ReadText(m("state"), r, "state", &state))) return err;
  if ((err = ReadFloat(m("progress"), r, "progress", &out->progress))) return err;
  if ((err = ReadInt(m("size"), r, "size", &out->size_bytes))) return err;
  if ((err = ReadInt(m("downloaded"), r, "downloaded", &out->downloaded_bytes))) return err;
  if ((err = ReadInt(m("uploaded"), r, "uploaded", &out->uploaded_bytes))) return err;
  if ((err = ReadInt(m("dlspeed"), r, "dlspeed", &out->download_speed_bps))) return err;
  if ((err = ReadInt(m("upspeed"), r, "upspeed", &out->upload_speed_bps))) return err;
  // A null eta is treated like an absent one, so neither sets has_eta.
  if (const json* e = m("eta"); e && !e->is_null()) {
    has_eta = true;
    if ((err = ReadInt(e, r, "eta", &eta))) return err;
  }
  if ((err = ReadInt(m("num_leechs"), r, "num_leechs", &out->peers))) return err;
  if ((err = ReadInt(m("num_seeds"), r, "num_seeds", &out->seeds))) return err;
  if ((err = ReadInt(m("added_on"), r, "added_on", &added))) return err;
  if ((err = ReadInt(m("completion_on"), r, "completion_on", &completed))) return err;
  if ((err = ReadText(m("save_path"), r, "save_path", &out->save_path))) return err;
  if ((err = ReadText(m("tags"), r, "tags", &tags))) return err;
  if ((err = ReadText(m("category"), r, "category", &category))) return err;
  // A missing eta reads as 0, which is an estimate of zero seconds.
  if (!has_eta) eta = 0;
  // A negative estimate leaves eta_s unset, while 0 is stored as a value.
  if (eta >= 0) out->eta_s = eta;
  // Has to follow the reading of progress, which decides between completed and paused for some
  // states.
  out->state = MapQBittorrentState(state, out->progress);
  out->added_at = NullableUnixTime(added);
  out->completed_at = NullableUnixTime(completed);
  out->labels = MergeQBittorrentLabels(category, tags);
  return {};
}

// The known keys are lower case, as qBittorrent writes them: an exact match
// settles nearly every key, and a key without capitals that matches none
// exactly matches none ignoring case either (most of a reply's keys).
std::optional<std::string> KnownTorrentKey(const std::string& key) {
  // The result is the listed spelling, so "Hash" is kept as "hash"; no result means the member is
  // dropped.
  for (std::string_view k : kTorrentKeys)
    if (k == key) return std::string(k);
  if (std::none_of(key.begin(), key.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) return std::nullopt;
  for (std::string_view k : kTorrentKeys)
    if (base::EqualFoldASCII(k, key)) return std::string(k);
  return std::nullopt;
}

// The member whose key matches without regard to letter case, an exact
// match first.
const json* FoldMember(const json& obj, std::string_view key) {
  if (const json* v = Member(obj, key)) return v;
  // The preferences parser lets a null document through, and it ends here with nothing found.
  if (!obj.is_object()) return nullptr;
  // If several keys differ only in case, the first in the object's own order is used.
  for (auto it = obj.begin(); it != obj.end(); ++it)
    if (base::EqualFoldASCII(it.key(), key)) return &it.value();
  return nullptr;
}

}  // namespace

// All or nothing: a single entry that cannot be mapped makes the call return an error and no
// torrents.
base::Result<std::vector<TorrentSummary>> ParseQBittorrentTorrents(std::string_view body,
                                                                   const std::string& client_id) {
  std::vector<TorrentSummary> out;
  base::Error element_err;
  ReplyStream stream;
  // A single empty path selects the elements of the root itself.
  stream.paths = {{}};
  stream.keep_member = KnownTorrentKey;
  stream.on_element = [&](int, const std::string&, json&& t) {
    // The callback has no way to stop the parse, so after the first failure the remaining elements
    // are passed over and that first error is kept.
    if (element_err) return;
    TorrentSummary s;
    element_err = MapTorrent(t, client_id, &s);
    if (!element_err) out.push_back(std::move(s));
  };
  base::Result<json> doc = ParseReply(body, /*allow_trailing=*/true, &stream);
  // Checked ahead of element_err, so text that is not valid JSON is reported as such even if an
  // earlier entry was also bad.
  if (!doc.ok()) return doc.error();
  if (element_err) return element_err;
  // The elements have gone to the callback, so only the root's type matters now. A null root gives
  // an empty list.
  if (!doc->is_array() && !doc->is_null())
    return base::Error::New(std::string("torrent list is ") + TypeName(*doc) + ", not an array");
  return out;
}

base::Result<Preferences> ParseQBittorrentPreferences(std::string_view body, const std::string& default_save_path) {
  base::Result<json> doc = ParseReply(body, /*allow_trailing=*/true);
  if (!doc.ok()) return doc.error();
  const json& o = *doc;
  // A null document passes, and each member then reads as absent.
  if (!o.is_object() && !o.is_null())
    return base::Error::New(std::string("preferences are ") + TypeName(o) + ", not an object");
  constexpr std::string_view r = "preferences";
  int64_t dl = 0, up = 0, max_active = 0;
  std::optional<bool> alt, temp_enabled, start_paused, start_stopped;
  std::string save_path, temp_path;
  base::Error err;
  // No key filter ran on this document, so letter case has to be ignored at the lookup.
  auto m = [&](std::string_view k) { return FoldMember(o, k); };
  if ((err = ReadInt(m("dl_limit"), r, "dl_limit", &dl))) return err;
  if ((err = ReadInt(m("up_limit"), r, "up_limit", &up))) return err;
  if ((err = ReadBool(m("use_alt_speed_limits"), r, "use_alt_speed_limits", &alt))) return err;
  if ((err = ReadInt(m("max_active_downloads"), r, "max_active_downloads", &max_active))) return err;
  if ((err = ReadText(m("save_path"), r, "save_path", &save_path))) return err;
  if ((err = ReadBool(m("temp_path_enabled"), r, "temp_path_enabled", &temp_enabled))) return err;
  if ((err = ReadText(m("temp_path"), r, "temp_path", &temp_path))) return err;
  if ((err = ReadBool(m("start_paused_enabled"), r, "start_paused_enabled", &start_paused))) return err;
  if ((err = ReadBool(m("start_stopped_enabled"), r, "start_stopped_enabled", &start_stopped))) return err;

  Preferences p;
  // The separately fetched default path wins; save_path from the reply is used only when that one
  // is blank.
  p.save_path = base::TrimSpace(default_save_path);
  if (p.save_path.empty()) p.save_path = base::TrimSpace(save_path);
  // Presence decides, not the value: with start_paused false and start_stopped true the result is
  // false. With neither present it stays empty.
  p.start_paused_enabled = start_paused ? start_paused : start_stopped;
  if (!p.save_path.empty()) p.path_hints.push_back(p.save_path);
  if (temp_enabled.value_or(false)) {
    std::string t = base::TrimSpace(temp_path);
    // The temporary path is left out when it equals the save path, so the hints hold at most two
    // different paths.
    if (!t.empty() && (p.path_hints.empty() || p.path_hints[0] != t)) p.path_hints.push_back(t);
  }
  // These are set even when the reply lacks them: the limits and the count then hold 0 and the
  // alternative speed flag false.
  p.download_limit_bps = dl;
  p.upload_limit_bps = up;
  p.alt_speed_enabled = alt.value_or(false);
  p.max_active_downloads = max_active;
  return p;
}

}  // namespace vc::adapter
