// The frame envelope that every message between the companion and its peers
// travels in, on the presence WebSocket and on LAN sessions alike.
//
// JSON form, keys in this order: "v", "t", "id", "sid" (left out when empty),
// "in_reply_to" (left out when empty), "ts", "body" (the kind's record, kept
// as raw JSON text; null when empty), "sig" (left out when empty; reserved,
// never filled nor checked by the companion).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "companion/internal/base/error.h"
#include "companion/internal/base/json.h"

namespace vc::protocol {

// Version written into every frame the companion makes.
inline constexpr std::int64_t kProtocolVersion = 1;
// Largest encoded envelope, body included (the stream header not counted).
inline constexpr std::size_t kMaxFrameBytes = 262144;
// Frame ids: this prefix and 20 lower-case hex digits from 10 random bytes.
inline constexpr std::string_view kFrameIDPrefix = "frm_";
inline constexpr std::size_t kFrameIDRandomBytes = 10;

struct Frame {
  std::int64_t v = 0;        // protocol version
  std::string t;             // frame kind, e.g. "signal.probe"
  std::string id;            // frame id
  std::string sid;           // phone session id, on session frames
  std::string in_reply_to;   // id of the frame this one answers
  std::int64_t ts = 0;       // creation time, Unix milliseconds
  std::string body;          // raw JSON text of the body; empty when absent
  std::string sig;           // reserved; kept when received, otherwise ignored
  // The body is compact JSON from the companion's own encoder (EncodeBody),
  // so EncodeFrame writes it as it stands instead of checking and compacting
  // it again. Never set for a body that came from a peer.
  bool body_encoded_here = false;

  // Equal when every field on the wire is equal.
  bool operator==(const Frame& o) const {
    return v == o.v && t == o.t && id == o.id && sid == o.sid && in_reply_to == o.in_reply_to && ts == o.ts &&
           body == o.body && sig == o.sig;
  }
};

// "frame exceeds 262144 bytes": an envelope over the size limit, refused on
// encoding and before any parsing on decoding.
const base::Error& ErrFrameTooLarge();

// A fresh frame id. A failing random source aborts the process.
std::string NewFrameID();

// Builds a frame around an already encoded body (empty means null). An empty
// id gets a fresh one, a ts of 0 the current time; sid and in_reply_to are
// set only when not empty.
Frame MakeFrameWithBody(std::string_view kind, std::string body_json, std::string_view id = {},
                        std::string_view sid = {}, std::string_view in_reply_to = {},
                        std::int64_t ts = 0);

// Body encoders for values that are not records: no body at all, and any
// JSON value. Each record of bodies.h has its own EncodeBody.
base::Result<std::string> EncodeBody(std::nullptr_t);
base::Result<std::string> EncodeBody(const base::OrderedJson& value);
base::Result<std::string> EncodeBody(const base::Json& value);

// Makes a frame of the given kind whose body is `body` encoded as JSON. The
// companion passes an empty id and a ts of 0 for every frame it sends, so
// each carries a fresh id and the time of its making. A body that cannot be
// encoded gives "marshal frame body: <cause>".
template <class Body>
base::Result<Frame> MakeFrame(std::string_view kind, const Body& body, std::string_view id = {},
                              std::string_view sid = {}, std::string_view in_reply_to = {},
                              std::int64_t ts = 0) {
  base::Result<std::string> json = EncodeBody(body);
  if (!json.ok()) return base::Error::Wrap("marshal frame body", json.error());
  Frame frame = MakeFrameWithBody(kind, std::move(json).value(), id, sid, in_reply_to, ts);
  frame.body_encoded_here = true;
  return frame;
}

// The envelope's JSON text, with the body compacted and its number literals
// kept as they are (a body encoded here is copied unchanged). Errors: "marshal frame: <cause>" (a body that is not
// valid JSON) and ErrFrameTooLarge.
base::Result<std::string> EncodeFrame(const Frame& frame);

// Parses an envelope. Checks in order: size (ErrFrameTooLarge, before any
// parsing), JSON ("parse frame: <cause>"), then a version of 0 or an empty
// kind or id ("frame is missing required fields"). Unknown keys are ignored.
base::Result<Frame> DecodeFrame(std::string_view json);

// Body decoder for any JSON value; each record of bodies.h has its own
// DecodeBody. Errors are the bare JSON errors, for callers that add their own
// prefix.
base::Error DecodeBody(std::string_view json, base::OrderedJson& target);

// Decodes the frame's body into `target` (a record of bodies.h, or any JSON
// value). A failure reads "parse <kind> body: <cause>". A body of null leaves
// the target as it is; an absent body fails as JSON that ends too early.
template <class Body>
base::Error DecodeFrameBody(Body& target, const Frame& frame) {
  if (base::Error err = DecodeBody(frame.body, target))
    return base::Error::Wrap("parse " + frame.t + " body", err);
  return {};
}

}  // namespace vc::protocol
