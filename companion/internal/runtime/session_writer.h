// Where the session commands write their replies: the presence connection or
// a LAN connection. One operation: send one complete frame to the peer.
#pragma once

#include "companion/internal/base/context.h"
#include "companion/internal/base/error.h"
#include "companion/internal/protocol/frame.h"

namespace vc::runtime {

class SessionWriter {
 public:
  virtual ~SessionWriter() = default;
  virtual base::Error WriteFrame(const base::Context& ctx, const protocol::Frame& frame) = 0;
};

// Makes the frame (an empty id gets a fresh one, a ts of 0 the current time)
// and hands it to the writer.
base::Error WriteSessionFrame(const base::Context& ctx, SessionWriter& writer, std::string_view kind,
                              std::string body_json, std::string_view id, std::string_view sid,
                              std::string_view in_reply_to, int64_t ts);

// Decodes a session command's body; "decode <kind> body: <cause>".
template <class Body>
base::Error DecodeSessionBody(const protocol::Frame& frame, Body& target) {
  if (base::Error err = protocol::DecodeBody(frame.body, target))
    return base::Error::Wrap("decode " + frame.t + " body", err);
  return {};
}

}  // namespace vc::runtime
