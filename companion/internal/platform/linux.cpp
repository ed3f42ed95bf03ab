// The platform layer on Linux: flags given when a descriptor is made, so no
// other thread's fork can inherit it before close-on-exec is set.
#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "companion/internal/platform/platform.h"
#include "companion/internal/platform/wake_fd.h"

namespace vc::platform {

int OpenStreamSocket(int family, bool non_blocking) {
  return ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | (non_blocking ? SOCK_NONBLOCK : 0), 0);
}

int AcceptConnection(int listen_fd, bool non_blocking, sockaddr* peer, socklen_t* peer_len) {
  return ::accept4(listen_fd, peer, peer_len, SOCK_CLOEXEC | (non_blocking ? SOCK_NONBLOCK : 0));
}

ssize_t SendNoSignal(int fd, const void* data, std::size_t size) { return ::send(fd, data, size, MSG_NOSIGNAL); }

bool OpenPipe(int fds[2], bool non_blocking) { return ::pipe2(fds, O_CLOEXEC | (non_blocking ? O_NONBLOCK : 0)) == 0; }

void LimitHeapArenas() {
#if defined(__GLIBC__)
  // glibc gives each busy thread its own heap arena (hundreds of KiB even
  // when idle); every LAN session and admin worker is a thread. Two arenas
  // keep an idle companion small at no measurable cost.
  mallopt(M_ARENA_MAX, 2);
#endif
}

void KillWhenParentDies() { ::prctl(PR_SET_PDEATHSIG, SIGKILL); }

WakeFd::~WakeFd() {
  if (read_fd_ >= 0) ::close(read_fd_);
}

bool WakeFd::Open() {
  read_fd_ = write_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  return read_fd_ >= 0;
}

void WakeFd::Notify() {
  std::uint64_t one = 1;
  (void)!::write(write_fd_, &one, sizeof one);
}

}  // namespace vc::platform
