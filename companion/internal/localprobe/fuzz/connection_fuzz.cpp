// Feeds arbitrary bytes to a LAN connection, as a phone would send them, in
// chunks of a size taken from the input's first byte. The handshake accepts
// the nonce "fuzz" and the token "ok"; when the first byte's top bit is set a
// valid probe goes first, so that the session loop is reached at once. The
// handler answers each frame or refuses it.
// Whatever comes in, everything written back must be well-formed frames.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "companion/internal/localprobe/connection.h"
#include "companion/internal/protocol/frame_error.h"
#include "companion/internal/protocol/kinds.h"
#include "companion/internal/protocol/memory_stream.h"

namespace {

using vc::localprobe::ConnectionIo;
using vc::localprobe::FrameWriter;

class MemoryConnection : public ConnectionIo, private FrameWriter {
 public:
  MemoryConnection(std::string_view input, std::size_t chunk) : reader_(input, chunk) {}
  void ArmReadDeadline(std::chrono::milliseconds) override {}
  vc::protocol::ByteReader& Reader() override { return reader_; }
  FrameWriter& Writer() override { return *this; }
  const std::string& Output() const { return out_.data(); }

 private:
  vc::base::Error WriteFrame(const vc::base::Context&, const vc::protocol::Frame& frame) override {
    return vc::protocol::WriteStreamFrame(out_, frame);
  }
  vc::protocol::MemoryReader reader_;
  vc::protocol::MemoryWriter out_;
};

}  // namespace

// Authorises the token "ok"; refuses frames of an odd kind length with a
// coded error and echoes the rest.
struct FuzzHooks : vc::localprobe::SessionHooks {
  vc::base::Result<vc::localprobe::Session> Authorize(const vc::base::Context&,
                                                       const vc::protocol::SignalProbeBody& probe) override {
    if (probe.access_token != "ok") return vc::protocol::NewFrameError("auth_token_invalid", "access token invalid");
    return vc::localprobe::Session{"", "owner", "device"};
  }
  vc::base::Error HandleFrame(const vc::base::Context& ctx, const vc::localprobe::Session&, FrameWriter& w,
                              const vc::protocol::Frame& f) override {
    if (f.t.size() % 2) return vc::protocol::NewFrameError("bad_request", "odd kind", {{"kind", f.t}});
    auto reply = vc::protocol::MakeFrameWithBody(f.t + "_result", f.body.empty() ? "null" : f.body, "", f.sid, f.id);
    // A body that is not valid JSON cannot be re-encoded: that is the
    // handler's failure and ends the session, as on a socket.
    return w.WriteFrame(ctx, reply);
  }
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::size_t chunk = data[0] % 16 + 1;
  std::string input;
  if (data[0] & 0x80) {
    vc::protocol::MemoryWriter probe;
    vc::protocol::SignalProbeBody body{"s1", "fuzz", "ok"};
    (void)vc::protocol::WriteStreamFrame(probe, *vc::protocol::MakeFrame(vc::protocol::kSignalProbe, body));
    input = probe.data();
  }
  input.append(reinterpret_cast<const char*>(data) + 1, size - 1);
  MemoryConnection conn(input, chunk);

  vc::localprobe::ConnectionParams params;
  params.lan_nonce = "fuzz";
  FuzzHooks hooks;
  params.hooks = &hooks;
  vc::localprobe::ServeConnection(conn, params);

  vc::protocol::MemoryReader replies(conn.Output());
  for (;;) {
    auto frame = vc::protocol::ReadStreamFrame(replies);
    if (!frame.ok()) {
      if (!frame.error().Is(vc::protocol::ErrEndOfStream())) __builtin_trap();
      break;
    }
  }
  return 0;
}
