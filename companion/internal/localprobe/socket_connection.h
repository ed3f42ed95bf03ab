// A LAN connection over a TCP socket: reads bounded by the frame deadline,
// frame writes serialised and bounded by their own deadline.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>

#include "companion/internal/localprobe/connection.h"

namespace vc::localprobe {

// Reads and writes a non-blocking socket with poll() deadlines. Does not own
// the descriptor.
class SocketConnection : public ConnectionIo, private protocol::ByteReader, private FrameWriter {
 public:
  SocketConnection(int fd, std::chrono::milliseconds write_timeout) : fd_(fd), write_timeout_(write_timeout) {}

  void ArmReadDeadline(std::chrono::milliseconds timeout) override;
  protocol::ByteReader& Reader() override { return *this; }
  FrameWriter& Writer() override { return *this; }

  // Refuses every later write (the descriptor is about to be closed); waits
  // for a write in progress.
  void Retire();

 private:
  base::Result<std::size_t> Read(std::span<char> buf) override;
  // Header and JSON text as two writes under one lock, whole or not at all
  // usable: a write that fails part-way leaves a broken stream, so the
  // connection is shut down and later writes fail at once.
  base::Error WriteFrame(const base::Context& ctx, const protocol::Frame& frame) override;

  class SocketWriter;

  int fd_;
  std::chrono::milliseconds write_timeout_;
  std::chrono::steady_clock::time_point read_deadline_{};
  std::mutex write_mu_;
  base::Error broken_;  // under write_mu_
  bool retired_ = false;  // under write_mu_
};

}  // namespace vc::localprobe
