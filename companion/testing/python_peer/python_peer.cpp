/*
 * Runs a Python script as a child process with its stdin and stdout on pipes, and ties the child's
 * life to one object. Start spawns the child, hands the pid and the parent's pipe ends to a
 * PythonPeer, and then reads the first line under a single deadline. From that hand-over on, every
 * failure return destroys the object, so the destructor is the one place that stops and reaps a
 * running child.
 */
#include "companion/testing/python_peer/python_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "companion/internal/platform/platform.h"

extern char** environ;

namespace vc::testing {

using base::Error;
using base::Result;

namespace {

// Debian's interpreter: the first python3 on PATH may not see Debian's modules.
constexpr const char* kPython = "/usr/bin/python3";
constexpr auto kStopGrace = std::chrono::seconds(3);

// Reads errno, so call it before anything else can overwrite the failing call's value.
Error SysError(std::string_view step) { return Error::New(std::string(step) + ": " + std::strerror(errno)); }

// Takes one byte per read, so whatever follows the newline stays in the pipe. The deadline is
// absolute, so retries after EINTR do not extend the wait.
Result<std::string> ReadLine(int fd, std::chrono::steady_clock::time_point deadline) {
  std::string line;
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return Error::New("python peer did not print its first line in time");
    pollfd p{fd, POLLIN, 0};
    int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return SysError("poll");
    if (n == 0) continue;
    char c;
    ssize_t r = ::read(fd, &c, 1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return SysError("read");
    if (r == 0) return Error::New("python peer exited before its first line (see its stderr)");
    if (c == '\n') return line;
    line += c;
  }
}

}  // namespace

Result<std::unique_ptr<PythonPeer>> PythonPeer::Start(const std::string& script, const std::vector<std::string>& args,
                                                      std::chrono::milliseconds start_timeout) {
  int in_pipe[2], out_pipe[2];
  if (!vc::platform::OpenPipe(in_pipe, false)) return SysError("pipe");
  if (!vc::platform::OpenPipe(out_pipe, false)) {
    ::close(in_pipe[0]);
    ::close(in_pipe[1]);
    return SysError("pipe");
  }

  // argv holds pointers into these strings, so the vector must be complete before the pointers are
  // taken; growing it later could move the text.
  std::vector<std::string> argv_text = {kPython, script};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, kPython, &actions, nullptr, argv.data(), environ);
  // The parent's copies of the child's ends are closed next: while the parent held stdout's write
  // end, ReadLine could not see end of file when the child exits.
  posix_spawn_file_actions_destroy(&actions);
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  // posix_spawn returns its error number, hence rc and not errno.
  if (rc != 0) {
    ::close(in_pipe[1]);
    ::close(out_pipe[0]);
    return Error::New("start " + script + ": " + std::strerror(rc));
  }

  std::unique_ptr<PythonPeer> peer(new PythonPeer());
  peer->pid_ = pid;
  peer->stdin_fd_ = in_pipe[1];
  peer->stdout_fd_ = out_pipe[0];
  auto line = ReadLine(peer->stdout_fd_, std::chrono::steady_clock::now() + start_timeout);
  if (!line.ok()) return line.error();  // the destructor stops the child
  // With exceptions off, bad JSON gives a discarded value, which the object check rejects just as
  // it rejects a valid line such as [1].
  peer->info_ = nlohmann::json::parse(*line, nullptr, false);
  if (!peer->info_.is_object()) return Error::New("python peer printed an unexpected line: " + *line);
  return peer;
}

PythonPeer::~PythonPeer() {
  if (stdin_fd_ >= 0) ::close(stdin_fd_);
  // The guard matters: kill with pid -1 would signal every process it may reach.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + kStopGrace;
    bool reaped = false;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      pid_t r = ::waitpid(pid_, &status, WNOHANG);
      // An error other than EINTR, such as ECHILD, means there is nothing left to wait for.
      if (r == pid_ || (r < 0 && errno != EINTR)) {
        reaped = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!reaped) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    }
  }
  // Closed last, so the child's stdout keeps a reader while it shuts down.
  if (stdout_fd_ >= 0) ::close(stdout_fd_);
}

}  // namespace vc::testing
