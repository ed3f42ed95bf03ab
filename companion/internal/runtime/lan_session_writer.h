// A LAN connection's frame writer as the session command layer's writer.
#pragma once

#include "companion/internal/localprobe/connection.h"
#include "companion/internal/runtime/session_writer.h"

namespace vc::runtime {

class LanSessionWriter : public SessionWriter {
 public:
  explicit LanSessionWriter(localprobe::FrameWriter& w) : w_(w) {}
  base::Error WriteFrame(const base::Context& ctx, const protocol::Frame& frame) override {
    return w_.WriteFrame(ctx, frame);
  }

 private:
  localprobe::FrameWriter& w_;
};

}  // namespace vc::runtime
