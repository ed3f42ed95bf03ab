// Any input either fails to decode or gives a frame whose encoding decodes
// back to the same frame and encodes to the same text again; the envelope's
// own JSON checks agree with the shared reader and writer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "companion/internal/base/json.h"
#include "companion/internal/protocol/frame.h"
#include "companion/internal/protocol/json_scan.h"

using vc::protocol::DecodeFrame;
using vc::protocol::EncodeFrame;
using vc::protocol::Frame;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // The envelope's scanner takes exactly what the shared JSON reader takes.
  if (vc::protocol::json_scan::Validate(input).ok() != vc::base::ParseJson(input).ok()) std::abort();
  vc::base::Result<Frame> frame = DecodeFrame(input);
  if (!frame.ok()) return 0;
  if (frame->v == 0 || frame->t.empty() || frame->id.empty()) std::abort();

  // The envelope's own compaction agrees with the shared JSON writer's.
  if (!frame->body.empty()) {
    std::string mine;
    vc::protocol::json_scan::AppendCompact(mine, frame->body);
    vc::base::Result<std::string> shared = vc::base::CompactJson(frame->body, true);
    if (!shared.ok() || *shared != mine) std::abort();
  }

  // Escaping may make the encoding longer than the input; that is refused
  // cleanly as too large, never half-written.
  vc::base::Result<std::string> json = EncodeFrame(*frame);
  if (!json.ok()) {
    if (!json.error().Is(vc::protocol::ErrFrameTooLarge())) std::abort();
    return 0;
  }
  vc::base::Result<Frame> again = DecodeFrame(*json);
  if (!again.ok()) std::abort();
  Frame expected = *frame;
  expected.body = again->body;  // compacted; compared through the second encoding
  if (!(expected == *again)) std::abort();
  vc::base::Result<std::string> json2 = EncodeFrame(*again);
  if (!json2.ok() || *json2 != *json) std::abort();
  return 0;
}
