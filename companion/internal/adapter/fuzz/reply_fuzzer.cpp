// Client replies are untrusted: every reader must fail cleanly on any bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "companion/internal/adapter/common.h"
#include "companion/internal/adapter/deluge_mapping.h"
#include "companion/internal/adapter/qbittorrent_mapping.h"
#include "companion/internal/adapter/reply_json.h"
#include "companion/internal/adapter/transmission_mapping.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The view borrows the fuzzer's buffer, which has no terminating zero, so readers must go by its
  // length.
  std::string_view body(reinterpret_cast<const char*>(data), size);
  (void)vc::adapter::ParseQBittorrentTorrents(body, "f");
  (void)vc::adapter::ParseQBittorrentPreferences(body, "");
  // TransmissionTorrentStream takes the address of a two-element array, so both lists must outlive
  // the parse.
  std::vector<vc::adapter::TorrentSummary> lists[2];
  vc::adapter::ReplyStream tr = vc::adapter::TransmissionTorrentStream("f", &lists);
  // The parse feeds the stream while it runs; the readers below need a whole document, so they run
  // only after it succeeds.
  if (auto doc = vc::adapter::ParseReply(body, false, &tr); doc.ok()) {
    (void)vc::adapter::JsonText(*doc);
    (void)vc::adapter::TransmissionPreferencesFromSession(*doc);
    if (const auto* e = vc::adapter::Member(*doc, "error")) (void)vc::adapter::TransmissionErrorMessage(*e);
    (void)vc::adapter::DelugePreferencesFromConfig(*doc);
  }
  // The same bytes are parsed again, because a parse takes one stream.
  std::vector<vc::adapter::TorrentSummary> dl;
  vc::adapter::ReplyStream dg = vc::adapter::DelugeTorrentStream("f", &dl);
  (void)vc::adapter::ParseReply(body, false, &dg);
  return 0;
}
