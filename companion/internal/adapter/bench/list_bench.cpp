// Parses and maps a generated list of torrents in each client's reply format
// and prints the time and the peak heap memory of the parse against the
// reply's size. Goal: at most 150 ms per 10,000 torrents, peak at most 4x the
// reply. Usage: adapter_list_bench [torrents] [runs]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "companion/internal/adapter/deluge_mapping.h"
#include "companion/internal/adapter/qbittorrent_mapping.h"
#include "companion/internal/adapter/reply_json.h"
#include "companion/internal/adapter/transmission_mapping.h"

namespace {

// Heap bytes in use now, and the highest total seen. Both are constant-initialised, so allocations
// made before main are counted too.
std::atomic<long long> g_live{0};
std::atomic<long long> g_peak{0};

void Count(long long delta) {
  long long now = g_live.fetch_add(delta) + delta;
  long long peak = g_peak.load();
  // A failed exchange reloads peak, so the loop ends once this total is stored or another thread
  // has stored one at least as high.
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
}

}  // namespace

// Heap accounting: every allocation carries its size in a small header.
void* operator new(std::size_t n) {
  // The header takes 16 bytes although the size needs fewer, so the block handed out keeps the
  // 16-byte alignment malloc gives on common 64-bit platforms. For n = 100, malloc is asked for
  // 116 bytes, but only the 100 are counted.
  auto* p = static_cast<std::size_t*>(std::malloc(n + 16));
  if (!p) throw std::bad_alloc();
  *p = n;
  Count(static_cast<long long>(n));
  return reinterpret_cast<char*>(p) + 16;
}
void operator delete(void* p) noexcept {
  if (!p) return;
  // Steps back to the header for the size and for the address malloc returned, which is the one
  // free must get.
  auto* h = reinterpret_cast<std::size_t*>(static_cast<char*>(p) - 16);
  Count(-static_cast<long long>(*h));
  std::free(h);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

using nlohmann::json;
using vc::adapter::TorrentSummary;

// Builds 40 hex digits: the index in the first 8, then a product padded to 32. The leading index
// keeps the hashes distinct. Index 1 gives 00000001, then 24 zeros and 9e3779b1.
std::string Hash(int i) {
  char buf[41];
  std::snprintf(buf, sizeof buf, "%08x%032x", i, i * 2654435761u);
  return buf;
}

std::string Name(int i) { return "Some.Linux.Distribution.Release." + std::to_string(i) + ".x86_64.DVD.iso"; }

// What qBittorrent 4.5 sends per torrent (it cannot be asked for fewer fields).
std::string QBittorrentReply(int n) {
  json list = json::array();
  for (int i = 0; i < n; ++i) {
    // The index varies some fields so that different values get parsed: torrent 0 has an empty
    // category, no tags, progress 0.42 and the state downloading, while torrent 1 has linux, two
    // tags, 1.0 and stalledUP.
    list.push_back({{"added_on", 1700000000 + i}, {"amount_left", 0}, {"auto_tmm", false}, {"availability", -1},
                    {"category", i % 3 ? "linux" : ""}, {"completed", 4700000000LL}, {"completion_on", 1700003600 + i},
                    {"content_path", "/srv/torrents/" + Name(i)}, {"dl_limit", -1}, {"dlspeed", i * 17},
                    {"download_path", ""}, {"downloaded", 4700000000LL}, {"downloaded_session", 0}, {"eta", 8640000},
                    {"f_l_piece_prio", false}, {"force_start", false}, {"hash", Hash(i)}, {"infohash_v1", Hash(i)},
                    {"infohash_v2", ""}, {"last_activity", 1700007200 + i},
                    {"magnet_uri", "magnet:?xt=urn:btih:" + Hash(i) + "&dn=" + Name(i)}, {"max_ratio", -1},
                    {"max_seeding_time", -1}, {"name", Name(i)}, {"num_complete", 12}, {"num_incomplete", 3},
                    {"num_leechs", 1}, {"num_seeds", 4}, {"priority", 0}, {"progress", i % 2 ? 1.0 : 0.42},
                    {"ratio", 1.25}, {"ratio_limit", -2}, {"save_path", "/srv/torrents/"}, {"seeding_time", 3600},
                    {"seeding_time_limit", -2}, {"seen_complete", 1700003600}, {"seq_dl", false},
                    {"size", 4700000000LL}, {"state", i % 2 ? "stalledUP" : "downloading"}, {"super_seeding", false},
                    {"tags", i % 4 ? "iso, linux" : ""}, {"time_active", 7200}, {"total_size", 4700000000LL},
                    {"tracker", ""}, {"trackers_count", 0}, {"up_limit", -1}, {"uploaded", 5875000000LL},
                    {"uploaded_session", 0}, {"upspeed", i * 3}});
  }
  return list.dump();
}

// Transmission answers only the fields asked for.
std::string TransmissionReply(int n) {
  json list = json::array();
  for (int i = 0; i < n; ++i) {
    list.push_back({{"hashString", Hash(i)}, {"name", Name(i)}, {"status", i % 2 ? 6 : 4},
                    {"percentDone", i % 2 ? 1.0 : 0.42}, {"rateDownload", i * 17}, {"rateUpload", i * 3},
                    {"eta", i % 2 ? -1 : 3600}, {"downloadDir", "/srv/torrents"}, {"addedDate", 1700000000 + i},
                    {"peersSendingToUs", 4}, {"peersGettingFromUs", 1}, {"sizeWhenDone", 4700000000LL},
                    {"downloadedEver", 4700000000LL}, {"uploadedEver", 5875000000LL}, {"error", 0},
                    {"errorString", ""}, {"isFinished", false}, {"labels", json::array({"linux", "iso"})}});
  }
  return json{{"arguments", {{"torrents", list}}}, {"result", "success"}, {"tag", 3}}.dump();
}

std::string DelugeReply(int n) {
  json result = json::object();
  for (int i = 0; i < n; ++i) {
    // The torrents are members of one object keyed by hash, so equal hashes would make a later
    // torrent replace an earlier one. Progress counts to 100 here, where the other two replies
    // count to 1.
    result[Hash(i)] = {{"name", Name(i)}, {"total_size", 4700000000LL}, {"state", i % 2 ? "Seeding" : "Downloading"},
                       {"progress", i % 2 ? 100.0 : 42.0}, {"download_payload_rate", i * 17},
                       {"upload_payload_rate", i * 3}, {"eta", 3600}, {"save_path", "/srv/torrents"},
                       {"time_added", 1700000000.0 + i}, {"num_seeds", 4}, {"num_peers", 1},
                       {"total_done", 4700000000LL}, {"total_uploaded", 5875000000LL}, {"label", "linux"}};
  }
  return json{{"result", result}, {"error", nullptr}, {"id", 2}}.dump();
}

std::vector<TorrentSummary> ParseQBittorrent(const std::string& body) {
  auto r = vc::adapter::ParseQBittorrentTorrents(body, "bench");
  // A reply that does not parse would make the figures meaningless, so the program stops at once;
  // the other two parsers do the same.
  if (!r.ok()) std::abort();
  return std::move(r).value();
}

std::vector<TorrentSummary> ParseTransmission(const std::string& body) {
  std::vector<TorrentSummary> lists[2];
  vc::adapter::ReplyStream s = vc::adapter::TransmissionTorrentStream("bench", &lists);
  if (!vc::adapter::ParseReply(body, false, &s).ok()) std::abort();
  // An array element is not moved out implicitly as a plain local is; without std::move the list
  // would be copied inside the timed section.
  return std::move(lists[0]);
}

std::vector<TorrentSummary> ParseDeluge(const std::string& body) {
  std::vector<TorrentSummary> list;
  vc::adapter::ReplyStream s = vc::adapter::DelugeTorrentStream("bench", &list);
  if (!vc::adapter::ParseReply(body, false, &s).ok()) std::abort();
  return list;
}

void Run(const char* client, const std::string& body, int n, int runs,
         std::vector<TorrentSummary> (*parse)(const std::string&)) {
  std::vector<double> ms;
  long long peak = 0;
  std::size_t mapped = 0;
  for (int r = 0; r < runs; ++r) {
    // The reply text is already live here, so taking the current total as base leaves it out of
    // the measured peak. Resetting the peak to base keeps one run's high mark out of the next.
    long long base = g_live.load();
    g_peak.store(base);
    auto t0 = std::chrono::steady_clock::now();
    std::vector<TorrentSummary> list = parse(body);
    auto t1 = std::chrono::steady_clock::now();
    peak = std::max(peak, g_peak.load() - base);
    mapped = list.size();
    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  // The middle run, which a single slow run hardly shifts: with five runs it is the third fastest.
  // The index is valid because main refuses a run count below 1.
  double median = ms[ms.size() / 2];
  // Scales to the goal's unit: 240 ms for 20,000 torrents is 120 ms per 10,000.
  double per10k = median * 10000.0 / n;
  double ratio = static_cast<double>(peak) / static_cast<double>(body.size());
  std::printf("%-13s torrents=%zu reply=%.1f MB median=%.1f ms (%.1f ms per 10000, goal 150: %s) "
              "peak heap=%.1f MB (%.2fx reply, goal 4x: %s)\n",
              client, mapped, body.size() / 1e6, median, per10k, per10k <= 150 ? "met" : "MISSED", peak / 1e6, ratio,
              ratio <= 4 ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
  int n = argc > 1 ? std::atoi(argv[1]) : 10000;
  int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  // atoi gives 0 for text that is no number, so such an argument ends here too.
  if (n <= 0 || runs <= 0) {
    std::fprintf(stderr, "usage: %s [torrents] [runs]\n", argv[0]);
    return 2;
  }
  // The reply is a temporary that lives until Run returns, so it is freed before the next one is
  // built. A missed goal is printed but leaves the exit code at 0.
  Run("qbittorrent", QBittorrentReply(n), n, runs, ParseQBittorrent);
  Run("transmission", TransmissionReply(n), n, runs, ParseTransmission);
  Run("deluge", DelugeReply(n), n, runs, ParseDeluge);
  return 0;
}
