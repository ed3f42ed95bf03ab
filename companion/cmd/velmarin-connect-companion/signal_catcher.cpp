/*
 * Turns SIGINT and SIGTERM into bytes on a process-wide pipe, which Wait polls. The constructor
 * installs the handler and keeps the old actions in globals; the destructor restores them, so only
 * one catcher may live at a time. If no pipe can be made, no handler is installed and Wait just
 * sleeps.
 */
#include "companion/cmd/velmarin-connect-companion/signal_catcher.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "companion/internal/platform/platform.h"

namespace vc::cmd {
namespace {

int g_pipe[2] = {-1, -1};
struct sigaction g_old_int {};
struct sigaction g_old_term {};

void OnSignal(int sig) {
  // write may change errno, which the interrupted code may be about to read.
  const int saved = errno;
  const char byte = static_cast<char>(sig);
  [[maybe_unused]] ssize_t n = ::write(g_pipe[1], &byte, 1);
  errno = saved;
}

bool MakePipe() {
  // The pipe is made once and reused by later catchers.
  if (g_pipe[0] >= 0) return true;
  int fds[2];
  if (!platform::OpenPipe(fds, true)) return false;
  g_pipe[0] = fds[0];
  g_pipe[1] = fds[1];
  return true;
}

// Ends when read finds nothing, so the read end must not block.
void Drain() {
  char buf[64];
  while (::read(g_pipe[0], buf, sizeof buf) > 0) {
  }
}

}  // namespace

SignalCatcher::SignalCatcher() {
  if (!MakePipe()) {
    failed_ = true;
    return;
  }
  // Drops leftover bytes, or the first Wait would report an old signal.
  Drain();
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &sa, &g_old_int);
  ::sigaction(SIGTERM, &sa, &g_old_term);
  // The main thread may have inherited a mask that blocks them.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

SignalCatcher::~SignalCatcher() {
  if (failed_) return;
  ::sigaction(SIGINT, &g_old_int, nullptr);
  ::sigaction(SIGTERM, &g_old_term, nullptr);
  Drain();
}

bool SignalCatcher::Wait(std::optional<std::chrono::milliseconds> timeout) {
  if (failed_) {
    if (timeout) ::usleep(static_cast<useconds_t>(timeout->count() * 1000));
    else ::pause();
    return false;
  }
  const auto deadline = timeout ? std::chrono::steady_clock::now() + *timeout : std::chrono::steady_clock::time_point{};
  while (true) {
    int wait_ms = -1;
    if (timeout) {
      // Recomputed each round, so interruptions do not lengthen the timeout.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      wait_ms = left.count() < 0 ? 0 : static_cast<int>(left.count());
    }
    pollfd pfd{g_pipe[0], POLLIN, 0};
    int rc = ::poll(&pfd, 1, wait_ms);
    if (rc < 0 && errno == EINTR) continue;
    if (rc > 0) {
      char byte;
      if (::read(g_pipe[0], &byte, 1) == 1) return true;
      continue;
    }
    return false;
  }
}

}  // namespace vc::cmd
