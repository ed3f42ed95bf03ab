// Throughput of frame encoding, decoding and stream reading. Prints figures;
// a torrent list at the 256 KiB limit is set beside an http.response of the
// same size, whose body is one long string. Frames the companion makes carry
// bodies it encoded itself ("own body"); a peer's body, as a relay would
// pass on, is checked and compacted ("peer body").
//
//   protocol_bench [scale [only]]   scale multiplies every iteration count;
//                                   only runs the figures whose name holds it
//                                   (under callgrind: instructions per op)
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "companion/internal/protocol/bodies.h"
#include "companion/internal/protocol/frame.h"
#include "companion/internal/protocol/kinds.h"
#include "companion/internal/protocol/memory_stream.h"
#include "companion/internal/protocol/stream.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace vc::protocol;
namespace base = vc::base;

double g_scale = 1;
std::string g_only;

// The measured loop, apart so that callgrind can count only it.
[[gnu::noinline]] void RepeatOp(int iterations, const std::function<void()>& op) {
  for (int i = 0; i < iterations; ++i) op();
}

template <class F>
double MicrosPerOp(int iterations, F&& op) {
  iterations = std::max(1, static_cast<int>(iterations * g_scale));
  op();  // warm up
  const auto start = Clock::now();
  RepeatOp(iterations, op);
  const auto elapsed = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  return elapsed / iterations;
}

void Report(const char* what, std::size_t bytes, double us) {
  std::printf("%-50s %8zu B  %9.1f us/op  %8.1f MB/s\n", what, bytes, us, bytes / us);
}

template <class F>
void Figure(const char* what, std::size_t bytes, int iterations, F&& op) {
  if (std::string_view(what).find(g_only) == std::string_view::npos) return;
  Report(what, bytes, MicrosPerOp(iterations, op));
}

// An http.response whose base64 body fills the frame to about `target` bytes.
Frame HttpResponseFrame(std::size_t target) {
  HTTPProxyResponseBody body{.client_id = "0123456789abcdef", .request_id = "req-1", .status = 200,
                             .headers = {{"Content-Type", {"application/json"}}}};
  std::string payload;
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::size_t overhead = 260;
  for (std::size_t i = 0; payload.size() + overhead < target; ++i) payload += alphabet[(i * 7) % 64];
  body.body_base64 = payload;
  Frame f = *MakeFrame(kHTTPResponse, body, "", "sess-1", "frm_00000000000000000000");
  // Trim to the largest frame that still fits the limit.
  const base::Result<std::string> json = EncodeFrame(f);
  if (!json.ok()) {
    const std::size_t over = f.body.size() + 400 - kMaxFrameBytes;  // generous: the envelope is < 400 B
    body.body_base64.resize(body.body_base64.size() - over);
    f = *MakeFrame(kHTTPResponse, body, "", "sess-1", "frm_00000000000000000000");
  }
  return f;
}

// A torrent list of about `target` bytes: many small keys and numbers.
Frame TorrentListFrame(std::size_t target) {
  TorrentListResultBody body;
  std::size_t size = 0;
  for (int i = 0; size < target - 600; ++i) {
    body.torrents.push_back(TorrentSummary{
        .client_id = "0123456789abcdef", .hash = std::to_string(1000000 + i) + "abcdef0123456789abcdef",
        .name = "Some.Linux.Distribution." + std::to_string(i) + ".iso", .state = "seeding",
        .progress = 0.25 + i % 3 * 0.25, .size_bytes = 4700000000LL + i, .downloaded_bytes = 1234567,
        .uploaded_bytes = 7654321, .download_speed_bps = 1000, .upload_speed_bps = 2000, .eta_sec = 60,
        .peers = 3, .seeds = 12, .added_at = 1700000000000 + i, .labels = {"linux"}});
    size += 300;  // under the real size per entry; the loop below trims the excess
  }
  Frame f = *MakeFrame(kTorrentListResult, body, "", "sess-1", "frm_00000000000000000000");
  // Most of the excess goes at once, the last entries one at a time.
  const std::size_t per_entry = f.body.size() / body.torrents.size();
  if (f.body.size() + 200 > kMaxFrameBytes) {
    const std::size_t excess = (f.body.size() + 200 - kMaxFrameBytes) / per_entry;
    body.torrents.resize(body.torrents.size() - std::min(excess, body.torrents.size()));
    f = *MakeFrame(kTorrentListResult, body, "", "sess-1", "frm_00000000000000000000");
  }
  while (EncodeFrame(f).error().Is(ErrFrameTooLarge())) {
    body.torrents.pop_back();
    f = *MakeFrame(kTorrentListResult, body, "", "sess-1", "frm_00000000000000000000");
  }
  return f;
}

void FrameFigures(const char* name, const Frame& frame, int iterations) {
  const std::string json = *EncodeFrame(frame);
  char label[64];
  std::snprintf(label, sizeof label, "EncodeFrame %s, own body", name);
  Figure(label, json.size(), iterations, [&] { (void)EncodeFrame(frame); });
  Frame peer = frame;
  peer.body_encoded_here = false;
  std::snprintf(label, sizeof label, "EncodeFrame %s, peer body", name);
  Figure(label, json.size(), iterations, [&] { (void)EncodeFrame(peer); });
  std::snprintf(label, sizeof label, "DecodeFrame %s", name);
  Figure(label, json.size(), iterations, [&] { (void)DecodeFrame(json); });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) g_scale = std::atof(argv[1]);
  if (argc > 2) g_only = argv[2];
  FrameFigures("1 KiB http.response", HttpResponseFrame(1024), 20000);
  FrameFigures("256 KiB http.response", HttpResponseFrame(kMaxFrameBytes), 400);
  FrameFigures("256 KiB torrent.list_result", TorrentListFrame(kMaxFrameBytes), 200);

  {
    const Frame frame = TorrentListFrame(kMaxFrameBytes);
    TorrentListResultBody body;
    (void)DecodeFrameBody(body, frame);
    Figure("DecodeFrameBody 256 KiB torrent list", frame.body.size(), 50,
           [&] { (void)DecodeFrameBody(body, frame); });
    Figure("MakeFrame 256 KiB torrent list", frame.body.size(), 50,
           [&] { (void)MakeFrame(kTorrentListResult, body); });
  }

  // A stream of small frames, handed over in 4 KiB reads like a socket would.
  if (std::string_view("ReadStreamFrame small frames").find(g_only) == std::string_view::npos) return 0;
  const int kFrames = std::max(100, static_cast<int>(20000 * g_scale));
  MemoryWriter w;
  for (int i = 0; i < kFrames; ++i)
    (void)WriteStreamFrame(w, *MakeFrame(kDiagPing, DiagPingBody{.at = 1700000000000 + i}, "", "sess-1"));
  const double us = MicrosPerOp(20, [&] {
    MemoryReader r(w.data(), 4096);
    for (int i = 0; i < kFrames; ++i) (void)ReadStreamFrame(r);
  });
  std::printf("%-50s %8zu B  %9.1f us/op  %8.1f MB/s  %.0f frames/s\n", "ReadStreamFrame small frames",
              w.data().size(), us, w.data().size() / us, kFrames / us * 1e6);
  return 0;
}
