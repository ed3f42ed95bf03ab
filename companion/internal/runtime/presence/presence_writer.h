// Writing frames on the presence connection. Every write of a session goes
// through the connection's one writer (frames never interleave) with its own
// deadline, which starts before the wait for the writer.
#pragma once

#include <chrono>
#include <string_view>

#include "companion/internal/base/context.h"
#include "companion/internal/base/error.h"
#include "companion/internal/base/websocket/websocket_client.h"
#include "companion/internal/protocol/frame.h"
#include "companion/internal/runtime/session/session_writer.h"

namespace vc::runtime {

// The session command layer's writer on the presence connection.
class PresenceFrameWriter : public SessionWriter {
 public:
  PresenceFrameWriter(base::WsConnection& conn, std::chrono::milliseconds write_timeout)
      : conn_(conn), write_timeout_(write_timeout) {}

  // Encodes the frame (a failure is returned without writing) and sends it
  // as one text message within the write timeout.
  base::Error WriteFrame(const base::Context& ctx, const protocol::Frame& frame) override;

  // Makes a frame of `kind` around `body` (fresh id, current time; an empty
  // in_reply_to is left out, no sid) and writes it.
  template <class Body>
  base::Error Send(const base::Context& ctx, std::string_view kind, const Body& body,
                   std::string_view in_reply_to = {}) {
    base::Result<protocol::Frame> frame = protocol::MakeFrame(kind, body, {}, {}, in_reply_to);
    if (!frame.ok()) return frame.error();
    return WriteFrame(ctx, *frame);
  }

 private:
  base::WsConnection& conn_;
  std::chrono::milliseconds write_timeout_;
};

}  // namespace vc::runtime
