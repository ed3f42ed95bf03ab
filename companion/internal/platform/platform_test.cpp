// Both implementations of the platform layer keep the same promises: the
// descriptors they make carry the flags asked for, a wake-up is seen by
// poll, and writing to a gone peer fails with EPIPE instead of killing the
// process with SIGPIPE.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "companion/internal/platform/platform.h"
#include "companion/internal/platform/wake_fd.h"

namespace vc::platform {
namespace {

bool CloseOnExec(int fd) { return (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }
bool NonBlocking(int fd) { return (::fcntl(fd, F_GETFL) & O_NONBLOCK) != 0; }

bool Readable(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, timeout_ms) == 1;
}

// A listener on a free loopback port; closes it on destruction.
struct Listener {
  int fd = OpenStreamSocket(AF_INET, true);
  sockaddr_in addr{};
  Listener() {
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(fd, 4), 0);
    EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  }
  ~Listener() { ::close(fd); }
  int Connect() const {
    int c = OpenStreamSocket(AF_INET, false);
    EXPECT_EQ(::connect(c, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    return c;
  }
};

TEST(Platform, DescriptorsCarryTheFlagsAskedFor) {
  for (bool non_blocking : {false, true}) {
    SCOPED_TRACE(non_blocking ? "non-blocking" : "blocking");
    int s = OpenStreamSocket(AF_INET, non_blocking);
    ASSERT_GE(s, 0);
    EXPECT_TRUE(CloseOnExec(s));
    EXPECT_EQ(NonBlocking(s), non_blocking);
    ::close(s);

    int fds[2];
    ASSERT_TRUE(OpenPipe(fds, non_blocking));
    for (int fd : fds) {
      EXPECT_TRUE(CloseOnExec(fd));
      EXPECT_EQ(NonBlocking(fd), non_blocking);
      ::close(fd);
    }

    Listener listener;
    int client = listener.Connect();
    ASSERT_TRUE(Readable(listener.fd, 2000));
    int accepted = AcceptConnection(listener.fd, non_blocking);
    ASSERT_GE(accepted, 0);
    EXPECT_TRUE(CloseOnExec(accepted));
    EXPECT_EQ(NonBlocking(accepted), non_blocking);
    ::close(accepted);
    ::close(client);
  }
}

TEST(Platform, AcceptOnAQuietNonBlockingListenerSaysAgain) {
  Listener listener;
  errno = 0;
  EXPECT_EQ(AcceptConnection(listener.fd, true), -1);
  EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK);
}

TEST(Platform, SendToAGonePeerFailsWithoutSigpipe) {
  Listener listener;
  int client = listener.Connect();
  ASSERT_TRUE(Readable(listener.fd, 2000));
  int accepted = AcceptConnection(listener.fd, false);
  ASSERT_GE(accepted, 0);
  ::close(accepted);
  // The first send may still be taken; the reset it draws makes a later one fail.
  ssize_t n = 0;
  for (int i = 0; i < 50 && n >= 0; ++i) {
    n = SendNoSignal(client, "x", 1);
    if (n >= 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(n, -1);
  EXPECT_TRUE(errno == EPIPE || errno == ECONNRESET) << errno;
  ::close(client);
}

TEST(Platform, WakeFdIsSeenByPollFromAnotherThread) {
  WakeFd wake;
  ASSERT_TRUE(wake.Open());
  EXPECT_FALSE(Readable(wake.ReadFd(), 0));
  std::thread t([&] { wake.Notify(); });
  EXPECT_TRUE(Readable(wake.ReadFd(), 5000));
  t.join();
  wake.Notify();  // a second wake-up stays readable too
  EXPECT_TRUE(Readable(wake.ReadFd(), 0));
}

}  // namespace
}  // namespace vc::platform
