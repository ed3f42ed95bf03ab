// Where the session commands write their replies: the presence connection or
// a LAN connection, through the one frame writer both use.
#pragma once

#include "companion/internal/base/context.h"
#include "companion/internal/base/error.h"
#include "companion/internal/protocol/frame.h"
#include "companion/internal/protocol/frame_writer.h"

namespace vc::runtime {

using SessionWriter = protocol::FrameWriter;

// Decodes a session command's body; "decode <kind> body: <cause>".
template <class Body>
base::Error DecodeSessionBody(const protocol::Frame& frame, Body& target) {
  if (base::Error err = protocol::DecodeBody(frame.body, target))
    return base::Error::Wrap("decode " + frame.t + " body", err);
  return {};
}

}  // namespace vc::runtime
