// Where a session's frames go, on the presence connection or a LAN
// connection: one operation, send one complete frame to the peer. Writers
// are safe to call from several threads; frames never interleave.
#pragma once

#include "companion/internal/base/context.h"
#include "companion/internal/base/error.h"
#include "companion/internal/protocol/frame.h"

namespace vc::protocol {

class FrameWriter {
 public:
  virtual ~FrameWriter() = default;
  virtual base::Error WriteFrame(const base::Context& ctx, const Frame& frame) = 0;
};

}  // namespace vc::protocol
