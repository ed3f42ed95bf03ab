// Records that cross the torrent-client adapter interface.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "companion/internal/base/instant.h"

namespace vc::adapter {

// What the companion knows about its access to a client.
namespace auth_state {
// AuthState is a plain string, so the compiler does not catch a word outside this set. Code that
// compares the words literally must change along with them.
inline constexpr const char* kOK = "ok";
inline constexpr const char* kUnauthorised = "unauthorised";
inline constexpr const char* kUnreachable = "unreachable";
inline constexpr const char* kUnknown = "unknown";
}  // namespace auth_state
using AuthState = std::string;

// A torrent's state as the phone shows it.
namespace torrent_state {
inline constexpr const char* kDownloading = "downloading";
inline constexpr const char* kSeeding = "seeding";
inline constexpr const char* kPaused = "paused";
inline constexpr const char* kQueued = "queued";
inline constexpr const char* kChecking = "checking";
inline constexpr const char* kError = "error";
// Stopped with everything downloaded, as Transmission's mapping uses it; a complete torrent that
// still runs is "seeding".
inline constexpr const char* kCompleted = "completed";
inline constexpr const char* kUnknown = "unknown";
}  // namespace torrent_state
using TorrentState = std::string;

using ClientType = std::string;

using Instant = base::Instant;

struct TorrentSummary {
  std::string client_id;
  std::string hash;
  std::string name;
  TorrentState state;
  // A fraction, not a percentage: Transmission's 1.0 means complete.
  double progress = 0;
  int64_t size_bytes = 0;
  int64_t downloaded_bytes = 0;
  int64_t uploaded_bytes = 0;
  int64_t download_speed_bps = 0;
  int64_t upload_speed_bps = 0;
  // Empty when there is no estimate, which keeps that apart from 0 seconds.
  std::optional<int64_t> eta_s;
  int64_t peers = 0;
  int64_t seeds = 0;
  std::optional<Instant> added_at;
  // The Transmission mapping leaves this empty.
  std::optional<Instant> completed_at;
  std::string save_path;
  // For Transmission this also holds the torrent's group, placed first.
  std::vector<std::string> labels;
};

struct TorrentRef {
  std::string hash;
};

struct AddMagnetInput {
  std::string magnet;
  std::string save_path;
  std::vector<std::string> labels;
  bool paused = false;
};

struct AddTorrentFileInput {
  std::string name;
  std::string data;  // the torrent file's bytes
  std::string save_path;
  std::vector<std::string> labels;
  bool paused = false;
};

// With Transmission a duplicate is accepted too and carries the hash of the torrent already there.
// On a refusal error holds the reason.
struct AddResult {
  std::string hash;
  bool accepted = false;
  std::string error;
};

struct ControlError {
  std::string hash;
  std::string error;
};

struct ControlResult {
  int64_t updated = 0;
  std::vector<ControlError> errors;
};

// Absent members are "not known" when read and "leave unchanged" when written.
struct Preferences {
  // Not an optional, so the empty string stands for absent.
  std::string save_path;
  std::vector<std::string> path_hints;
  std::optional<bool> start_paused_enabled;
  std::optional<int64_t> download_limit_bps;
  std::optional<int64_t> upload_limit_bps;
  std::optional<bool> alt_speed_enabled;
  std::optional<int64_t> max_active_downloads;
};

// Reachable and auth_state are separate answers: a refused login is reachable yet unauthorised.
// The defaults describe a client not checked yet.
struct Health {
  bool reachable = false;
  AuthState auth_state = auth_state::kUnknown;
  std::string version;
  // JSON values, because the kinds differ: flags, words and lists of paths.
  std::map<std::string, nlohmann::json> capabilities;
  std::string last_error;
};

}  // namespace vc::adapter
