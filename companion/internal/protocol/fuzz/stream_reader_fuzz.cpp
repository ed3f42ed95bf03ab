// The stream reader must give the same frames and the same final error
// whatever sizes the transport hands the bytes over in.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "companion/internal/protocol/memory_stream.h"
#include "companion/internal/protocol/stream.h"

namespace {

// What the reader made of the stream: each frame's encoding, then the error
// that stopped it.
std::vector<std::string> Transcript(std::string_view input, std::size_t chunk) {
  vc::protocol::MemoryReader reader(input, chunk);
  std::vector<std::string> out;
  while (true) {
    vc::base::Result<vc::protocol::Frame> frame = vc::protocol::ReadStreamFrame(reader);
    if (!frame.ok()) {
      out.push_back("error: " + frame.error().Text());
      // Only framing errors and the end of input can stop a read.
      if (reader.position() > input.size()) std::abort();
      return out;
    }
    vc::base::Result<std::string> json = vc::protocol::EncodeFrame(*frame);
    out.push_back(json.ok() ? *json : "encode: " + json.error().Text());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> whole = Transcript(input, size + 1);
  // Every chunk size for short inputs; the small ones and the largest for long ones.
  const std::size_t every_up_to = size <= 512 ? size : 64;
  for (std::size_t chunk = 1; chunk <= every_up_to; ++chunk)
    if (Transcript(input, chunk) != whole) std::abort();
  if (size > 512 && Transcript(input, size - 1) != whole) std::abort();
  return 0;
}
