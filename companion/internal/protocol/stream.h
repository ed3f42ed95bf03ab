// Length-prefixed frames on a byte stream (the LAN session transport).
//
// Each frame is a 4-byte big-endian length followed by that many bytes of the
// frame's JSON text; nothing separates one frame from the next.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "companion/internal/base/error.h"
#include "companion/internal/protocol/frame.h"

namespace vc::protocol {

// Size of the length header in front of each frame on a stream.
inline constexpr std::size_t kStreamHeaderBytes = 4;

// A source of bytes: a socket, a buffer in a test.
class ByteReader {
 public:
  virtual ~ByteReader() = default;
  // Places up to buf.size() bytes in buf and returns how many (at least one
  // for a non-empty buf), 0 at a clean end of the stream, or an error.
  virtual base::Result<std::size_t> Read(std::span<char> buf) = 0;
};

// A sink of bytes. Write sends all of data or returns an error.
class ByteWriter {
 public:
  virtual ~ByteWriter() = default;
  virtual base::Error Write(std::string_view data) = 0;
};

// "EOF": the stream ended cleanly before the first byte that was asked for.
const base::Error& ErrEndOfStream();
// "unexpected EOF": the stream ended after some but not all bytes asked for.
const base::Error& ErrUnexpectedEndOfStream();
// "stream frame exceeds 262144 bytes": a header announced 0 bytes or more
// than the frame size limit.
const base::Error& ErrStreamFrameTooLarge();

// Fills buf completely. A stream that ends before the first byte gives
// ErrEndOfStream, one that ends part way gives ErrUnexpectedEndOfStream; the
// reader's own errors are returned unchanged.
base::Error ReadFull(ByteReader& reader, std::span<char> buf);

// Encodes the frame and writes the header and the JSON text as two writes.
// Callers sharing a stream must hold their own lock around the whole call.
base::Error WriteStreamFrame(ByteWriter& writer, const Frame& frame);

// Reads one frame. The announced length is checked before anything is
// allocated or read past the header, so a hostile peer cannot make the
// reader hold more than one frame's limit.
base::Result<Frame> ReadStreamFrame(ByteReader& reader);

}  // namespace vc::protocol
