// The platform layer on any POSIX system (macOS among them): descriptors get
// their flags through fcntl right after they are made, a self-pipe stands in
// for eventfd, and SIGPIPE is held off per socket (SO_NOSIGPIPE) or per send
// (MSG_NOSIGNAL), whichever the system has.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "companion/internal/platform/platform.h"
#include "companion/internal/platform/wake_fd.h"

namespace vc::platform {
namespace {

#if defined(MSG_NOSIGNAL)
constexpr int kSendFlags = MSG_NOSIGNAL;
#else
constexpr int kSendFlags = 0;
#endif

// Sets close-on-exec (and O_NONBLOCK when asked) on fd; closes it on failure.
bool SetFlags(int fd, bool non_blocking) {
  bool ok = ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
  if (ok && non_blocking) {
    int flags = ::fcntl(fd, F_GETFL);
    ok = flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
  }
  if (!ok) {
    int e = errno;
    ::close(fd);
    errno = e;
  }
  return ok;
}

void HoldOffSigpipe(int fd) {
#if defined(SO_NOSIGPIPE)
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one);
#else
  (void)fd;
#endif
}

}  // namespace

int OpenStreamSocket(int family, bool non_blocking) {
  int fd = ::socket(family, SOCK_STREAM, 0);
  if (fd < 0 || !SetFlags(fd, non_blocking)) return -1;
  HoldOffSigpipe(fd);
  return fd;
}

int AcceptConnection(int listen_fd, bool non_blocking, sockaddr* peer, socklen_t* peer_len) {
  int fd = ::accept(listen_fd, peer, peer_len);
  if (fd < 0 || !SetFlags(fd, non_blocking)) return -1;
  HoldOffSigpipe(fd);
  return fd;
}

ssize_t SendNoSignal(int fd, const void* data, std::size_t size) { return ::send(fd, data, size, kSendFlags); }

bool OpenPipe(int fds[2], bool non_blocking) {
  int made[2];
  if (::pipe(made) != 0) return false;
  if (!SetFlags(made[0], non_blocking)) {
    ::close(made[1]);
    return false;
  }
  if (!SetFlags(made[1], non_blocking)) {
    ::close(made[0]);
    return false;
  }
  fds[0] = made[0];
  fds[1] = made[1];
  return true;
}

void LimitHeapArenas() {}

void KillWhenParentDies() {}

WakeFd::~WakeFd() {
  if (read_fd_ >= 0) ::close(read_fd_);
  if (write_fd_ >= 0) ::close(write_fd_);
}

bool WakeFd::Open() {
  int fds[2];
  if (!OpenPipe(fds, true)) return false;
  read_fd_ = fds[0];
  write_fd_ = fds[1];
  return true;
}

void WakeFd::Notify() {
  // A full pipe is already readable: a failed write loses nothing.
  const char byte = 1;
  (void)!::write(write_fd_, &byte, 1);
}

}  // namespace vc::platform
