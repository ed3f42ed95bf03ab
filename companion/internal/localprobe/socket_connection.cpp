/*
 * Moves stream bytes over a socket under absolute deadlines: each direction tries the system call
 * first and polls only when it would block, so the deadlines rely on a non-blocking descriptor.
 * Reads share the deadline last armed, while each frame write gets its own. Writers take turns
 * under write_mu_, which also covers the broken and retired states that refuse later frames.
 */
#include "companion/internal/localprobe/socket_connection.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "companion/internal/platform/platform.h"

namespace vc::localprobe {
namespace {

using Clock = std::chrono::steady_clock;

base::Error ErrTimeout(const char* op) { return base::Error::New(std::string(op) + " tcp: i/o timeout"); }

base::Error ErrSystem(const char* op, int e) { return base::Error::New(std::string(op) + " tcp: " + std::strerror(e)); }

// Waits until fd is ready for `events` or the deadline passes.
base::Error WaitReady(int fd, short events, Clock::time_point deadline, const char* op) {
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return ErrTimeout(op);
    pollfd p{fd, events, 0};
    // The cast above drops fractions, so 4.7 ms left counts as 4 and polls for 5 instead of waking
    // early; the cap keeps the value within int.
    int n = poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left.count() + 1, 1 << 30)));
    if (n > 0) return {};
    if (n < 0 && errno != EINTR) return ErrSystem(op, errno);
  }
}

}  // namespace

class SocketConnection::SocketWriter : public protocol::ByteWriter {
 public:
  SocketWriter(int fd, Clock::time_point deadline) : fd_(fd), deadline_(deadline) {}
  base::Error Write(std::string_view data) override {
    base::Error err = WriteAll(data);
    if (err) failed_ = true;
    return err;
  }
  // True once a write failed, perhaps part-way.
  bool failed() const { return failed_; }

 private:
  base::Error WriteAll(std::string_view data) {
    while (!data.empty()) {
      ssize_t n = platform::SendNoSignal(fd_, data.data(), data.size());
      if (n > 0) {
        data.remove_prefix(static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (base::Error err = WaitReady(fd_, POLLOUT, deadline_, "write")) return err;
        continue;
      }
      // A send that returns 0 sets no errno, so EPIPE stands in.
      return ErrSystem("write", n < 0 ? errno : EPIPE);
    }
    return {};
  }

  int fd_;
  // Fixed for the whole frame: partial sends do not extend it.
  Clock::time_point deadline_;
  bool failed_ = false;
};

void SocketConnection::ArmReadDeadline(std::chrono::milliseconds timeout) { read_deadline_ = Clock::now() + timeout; }

base::Result<std::size_t> SocketConnection::Read(std::span<char> buf) {
  for (;;) {
    ssize_t n = recv(fd_, buf.data(), buf.size(), 0);
    // Zero, the peer's end of stream, is returned as a count and not as an error.
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return ErrSystem("read", errno);
    if (base::Error err = WaitReady(fd_, POLLIN, read_deadline_, "read")) return err;
  }
}

base::Error SocketConnection::WriteFrame(const base::Context&, const protocol::Frame& frame) {
  std::lock_guard lk(write_mu_);
  if (retired_) return base::Error::New("write tcp: use of closed network connection");
  if (broken_) return broken_;
  // The time starts once the lock is held, so queueing behind another writer costs this frame
  // nothing.
  SocketWriter out(fd_, Clock::now() + write_timeout_);
  base::Error err = protocol::WriteStreamFrame(out, frame);
  // A frame refused before writing (too large) leaves the stream intact; a
  // failed write may have left part of a frame on it.
  if (out.failed()) {
    broken_ = err;
    // Wakes a reader waiting in poll, yet leaves the descriptor open.
    shutdown(fd_, SHUT_RDWR);
  }
  return err;
}

void SocketConnection::Retire() {
  // Waits out a write in progress; once this returns, no WriteFrame touches fd_.
  std::lock_guard lk(write_mu_);
  retired_ = true;
}

}  // namespace vc::localprobe
