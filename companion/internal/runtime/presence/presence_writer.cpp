/*
 * Encodes the frame first and only then derives the timed context, so encoding does not use up any
 * of the write timeout.
 */
#include "companion/internal/runtime/presence/presence_writer.h"

namespace vc::runtime {

base::Error PresenceFrameWriter::WriteFrame(const base::Context& ctx, const protocol::Frame& frame) {
  base::Result<std::string> text = protocol::EncodeFrame(frame);
  if (!text.ok()) return text.error();
  auto [wctx, cancel] = ctx.WithTimeout(write_timeout_);
  base::Error err = conn_.Write(wctx, *text);
  cancel();
  return err;
}

}  // namespace vc::runtime
