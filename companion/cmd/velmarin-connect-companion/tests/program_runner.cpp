/*
 * Runs the built program as a child process, either over three pipes or inside a pseudo-terminal,
 * and gathers its output and exit status. Start prepares arguments and environment and launches
 * the child; the waiting methods then pump its output into memory until a text appears, the output
 * ends or a deadline passes. Wait reads before it reaps, because a child blocked on a full pipe
 * would not exit. The destructors kill and reap a child nobody waited for. The helpers at the end
 * find a port and talk to a server on the loopback address.
 */
#include "companion/cmd/velmarin-connect-companion/tests/program_runner.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#if defined(__APPLE__)
#include <util.h>  // forkpty
#else
#include <pty.h>  // forkpty
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "companion/internal/platform/platform.h"

namespace vc::cmd::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Only PATH and the sanitizer options are taken from the caller's environment, so results do not
// depend on the machine's settings. Changes are applied last: an entry with a value replaces a
// default, and one without a value removes it, for example NO_COLOR to allow colours.
std::vector<std::string> BuildEnv(const Env& changes) {
  std::map<std::string, std::string> env;
  if (const char* path = std::getenv("PATH")) env["PATH"] = path;
  for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* v = std::getenv(keep)) env[keep] = v;
  env["HOME"] = "/nonexistent-home";
  env["TZ"] = "UTC";
  env["NO_COLOR"] = "1";
  env["TERM"] = "xterm";
  env["VELMARIN_CONNECT_COMMAND_NAME"] = "velmarin-connect";
  for (const auto& [k, v] : changes) {
    if (v) {
      env[k] = *v;
    } else {
      env.erase(k);
    }
  }
  std::vector<std::string> out;
  for (const auto& [k, v] : env) out.push_back(k + "=" + v);
  return out;
}

// The pointers lead into the strings of items, which must stay alive and unchanged while they are
// used. execve needs the null at the end.
std::vector<char*> Pointers(std::vector<std::string>& items) {
  std::vector<char*> p;
  for (auto& s : items) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

// A death by signal is reported as shells do: SIGTERM, number 15, gives 143.
int DecodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Waits for pid until `limit`; kills it when it is still alive then.
int Reap(pid_t pid, Clock::time_point limit) {
  int status = 0;
  while (true) {
    // waitpid has no time limit of its own, so it is asked without blocking every 2 ms.
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return DecodeStatus(status);
    if (r < 0 && errno != EINTR) return -1;
    if (Clock::now() > limit) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      // The value -2 marks a child killed at the deadline, apart from -1 for a failed wait.
      return -2;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace

std::string ProgramPath() { return std::string(VC_BINARY_DIR) + "/companion/cmd/velmarin-connect-companion/velmarin-connect-companion"; }

Program Program::Start(const std::vector<std::string>& args, const Env& env, const std::string& input) {
  // All strings and arrays are built before the fork, so the child needs no memory allocation
  // before execve. In a process with several threads, a lock held by another thread at the fork
  // would stay locked in the child.
  std::vector<std::string> argv_s{ProgramPath()};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<std::string> env_s = BuildEnv(env);
  auto argv = Pointers(argv_s);
  auto envp = Pointers(env_s);
  int in[2], out[2], err[2];
  if (!vc::platform::OpenPipe(in, false) || !vc::platform::OpenPipe(out, false) || !vc::platform::OpenPipe(err, false))
    std::abort();
  Program p;
  p.pid_ = ::fork();
  if (p.pid_ == 0) {
    ::setsid();
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    // Signals start with their default action, as from a shell.
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  size_t off = 0;
  // A write may take only part of the input, so the loop continues at off and gives up on an
  // error. Closing the pipe afterwards is what gives the child its end of input.
  while (off < input.size()) {
    ssize_t n = ::write(in[1], input.data() + off, input.size() - off);
    if (n <= 0) break;
    off += static_cast<size_t>(n);
  }
  ::close(in[1]);
  p.out_fd_ = out[0];
  p.err_fd_ = err[0];
  return p;
}

Program::Program(Program&& o) noexcept
    : pid_(o.pid_), out_fd_(o.out_fd_), err_fd_(o.err_fd_), out_(std::move(o.out_)), err_(std::move(o.err_)),
      done_(o.done_), result_(o.result_) {
  // With these values the destructor of the moved-from object neither kills the child nor closes
  // the descriptors.
  o.pid_ = -1;
  o.out_fd_ = o.err_fd_ = -1;
}

Program::~Program() {
  // After Wait the child has been reaped and its number may be in use again, so done_ prevents the
  // kill.
  if (pid_ > 0 && !done_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (out_fd_ >= 0) ::close(out_fd_);
  if (err_fd_ >= 0) ::close(err_fd_);
}

void Program::Signal(int sig) const { ::kill(pid_, sig); }

void Program::pump(int timeout_ms) {
  pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
  if (::poll(fds, 2, timeout_ms) <= 0) return;
  char buf[8192];
  for (int i = 0; i < 2; ++i) {
    // A hang-up has to be read as well: the read then returns 0, which closes the descriptor and
    // lets the waiting loops see the end. poll ignores a descriptor of -1.
    if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
    ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
    std::string& sink = i == 0 ? out_ : err_;
    if (n > 0) {
      sink.append(buf, static_cast<size_t>(n));
    } else if (n == 0) {
      ::close(fds[i].fd);
      (i == 0 ? out_fd_ : err_fd_) = -1;
    }
  }
}

bool Program::WaitForOutput(const std::string& text, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  // The search covers everything gathered so far, so text that arrived before the call counts.
  // Only standard output is searched, but pump also empties the error pipe.
  while (out_.find(text) == std::string::npos) {
    if (Clock::now() > end || (out_fd_ < 0 && err_fd_ < 0)) return false;
    pump(20);
  }
  return true;
}

ProgramResult Program::Wait(std::chrono::milliseconds limit) {
  if (done_) return result_;
  const auto end = Clock::now() + limit;
  while ((out_fd_ >= 0 || err_fd_ >= 0) && Clock::now() < end) pump(20);
  // Reap shares the deadline of the loop above, so limit covers both steps. The loop that follows
  // collects what was still in the pipes.
  result_.status = Reap(pid_, end);
  while (out_fd_ >= 0 || err_fd_ >= 0) pump(0);
  result_.out = out_;
  result_.err = err_;
  done_ = true;
  return result_;
}

ProgramResult RunProgram(const std::vector<std::string>& args, const Env& env, const std::string& input) {
  return Program::Start(args, env, input).Wait();
}

PtyProgram PtyProgram::Start(const std::vector<std::string>& args, const Env& env) {
  std::vector<std::string> argv_s{ProgramPath()};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<std::string> env_s = BuildEnv(env);
  auto argv = Pointers(argv_s);
  auto envp = Pointers(env_s);
  PtyProgram p;
  struct winsize ws {};
  ws.ws_col = 200;
  ws.ws_row = 50;
  // The child gets the terminal as its input, output and error stream, so both kinds of output
  // arrive mixed in screen_.
  p.pid_ = ::forkpty(&p.master_, nullptr, nullptr, &ws);
  if (p.pid_ == 0) {
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  if (p.pid_ < 0) std::abort();
  ::fcntl(p.master_, F_SETFD, FD_CLOEXEC);
  return p;
}

PtyProgram::PtyProgram(PtyProgram&& o) noexcept : pid_(o.pid_), master_(o.master_), screen_(std::move(o.screen_)) {
  o.pid_ = -1;
  o.master_ = -1;
}

PtyProgram::~PtyProgram() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) ::close(master_);
}

// False means that the terminal has ended; a timeout without output still returns true, so callers
// must keep their own deadline.
bool PtyProgram::pump(int timeout_ms) {
  pollfd pfd{master_, POLLIN, 0};
  if (::poll(&pfd, 1, timeout_ms) <= 0) return true;
  char buf[4096];
  ssize_t n = ::read(master_, buf, sizeof buf);
  if (n > 0) {
    screen_.append(buf, static_cast<size_t>(n));
    return true;
  }
  return false;  // EIO once the child closed the terminal
}

bool PtyProgram::WaitFor(const std::string& text, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  while (screen_.find(text) == std::string::npos) {
    if (Clock::now() > end || !pump(20)) return screen_.find(text) != std::string::npos;
  }
  return true;
}

void PtyProgram::Send(const std::string& keys) const { [[maybe_unused]] ssize_t n = ::write(master_, keys.data(), keys.size()); }

ProgramResult PtyProgram::Wait(std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  while (Clock::now() < end && pump(20)) {
  }
  ProgramResult r{screen_, "", Reap(pid_, end)};
  // The child is reaped, so the destructor must not signal that number again.
  pid_ = -1;
  return r;
}

// The two ends of a pseudo-terminal share their settings, so the child's change of echo is visible
// here. A failed query counts as off.
bool PtyProgram::EchoOn() const {
  struct termios t {};
  if (::tcgetattr(master_, &t) != 0) return false;
  return (t.c_lflag & ECHO) != 0;
}

bool PtyProgram::WaitForEcho(bool on, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  while (EchoOn() != on) {
    // No event tells of a change of the terminal's settings: look again soon.
    if (Clock::now() > end || !pump(2)) return EchoOn() == on;
  }
  return true;
}

// The port in the address is left at 0, which makes the system choose one; getsockname reads it
// back. It is not reserved once the socket is closed.
int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

std::string HttpGet(int port, const std::string& path) {
  int fd = vc::platform::OpenStreamSocket(AF_INET, false);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return "";
  }
  // "Connection: close" makes the server end the connection after its answer, which is what ends
  // the read loop. The reply includes the status line and headers.
  const std::string req = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  [[maybe_unused]] ssize_t w = ::write(fd, req.data(), req.size());
  std::string reply;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) reply.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return reply;
}

// A refused connection gives an empty reply and so false, which lets a test ask repeatedly while
// the server starts.
bool HealthzAnswers(int port) { return HttpGet(port, "/healthz").find("\"ok\":true") != std::string::npos; }

}  // namespace vc::cmd::testing
