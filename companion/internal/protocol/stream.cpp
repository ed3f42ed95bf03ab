/*
 * Moves frames over a byte stream as a big-endian length followed by JSON. Writing encodes the
 * frame first, so an encoding failure leaves the stream untouched. Reading collects the header
 * through ReadFull, checks the length, collects the body the same way and hands it to DecodeFrame.
 */
#include "companion/internal/protocol/stream.h"

#include <array>
#include <cstdint>
#include <string>

namespace vc::protocol {

const base::Error& ErrEndOfStream() {
  // Built on the first call and shared by all later ones, so the returned reference stays valid.
  static const base::Error err = base::Error::New("EOF");
  return err;
}

const base::Error& ErrUnexpectedEndOfStream() {
  static const base::Error err = base::Error::New("unexpected EOF");
  return err;
}

const base::Error& ErrStreamFrameTooLarge() {
  static const base::Error err =
      base::Error::New("stream frame exceeds " + std::to_string(kMaxFrameBytes) + " bytes");
  return err;
}

// An empty buf succeeds without touching the reader.
base::Error ReadFull(ByteReader& reader, std::span<char> buf) {
  std::size_t got = 0;
  while (got < buf.size()) {
    // One read may bring only part, so each asks for just the remainder.
    base::Result<std::size_t> n = reader.Read(buf.subspan(got));
    if (!n.ok()) return n.error();
    if (*n == 0) return got == 0 ? ErrEndOfStream() : ErrUnexpectedEndOfStream();
    got += *n;
  }
  return {};
}

base::Error WriteStreamFrame(ByteWriter& writer, const Frame& frame) {
  base::Result<std::string> json = EncodeFrame(frame);
  if (!json.ok()) return json.error();
  const auto len = static_cast<std::uint32_t>(json->size());
  // Each cast keeps the low eight bits: a length of 300 is sent as 00 00 01 2C.
  const std::array<char, kStreamHeaderBytes> header = {
      static_cast<char>(len >> 24), static_cast<char>(len >> 16),
      static_cast<char>(len >> 8), static_cast<char>(len)};
  if (base::Error err = writer.Write(std::string_view(header.data(), header.size())))
    return base::Error::Wrap("write frame header", err);
  if (base::Error err = writer.Write(*json)) return base::Error::Wrap("write frame body", err);
  return {};
}

base::Result<Frame> ReadStreamFrame(ByteReader& reader) {
  std::array<char, kStreamHeaderBytes> header{};
  // Passed on unwrapped, so a stream ending between frames gives the caller plain ErrEndOfStream.
  if (base::Error err = ReadFull(reader, header)) return err;
  // Going through unsigned char keeps bytes from 0x80 up from turning negative where char is
  // signed.
  const std::uint32_t len = (std::uint32_t{static_cast<unsigned char>(header[0])} << 24) |
                            (std::uint32_t{static_cast<unsigned char>(header[1])} << 16) |
                            (std::uint32_t{static_cast<unsigned char>(header[2])} << 8) |
                            std::uint32_t{static_cast<unsigned char>(header[3])};
  if (len == 0 || len > kMaxFrameBytes) return ErrStreamFrameTooLarge();
  std::string json(len, '\0');
  if (base::Error err = ReadFull(reader, json)) return base::Error::Wrap("read frame body", err);
  return DecodeFrame(json);
}

}  // namespace vc::protocol
