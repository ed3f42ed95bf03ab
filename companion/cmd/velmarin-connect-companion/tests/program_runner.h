// Runs the built companion program the way a user does, for the tests: with
// a chosen environment, standard input, and either pipes (no controlling
// terminal) or a pseudo-terminal.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vc::cmd::testing {

using Env = std::map<std::string, std::optional<std::string>>;  // nullopt: unset

struct ProgramResult {
  std::string out;
  std::string err;
  int status = -1;  // exit status; 128+n when ended by signal n
};

// The program's path in the build tree.
std::string ProgramPath();

// Starts the program in a new session (so it has no controlling terminal),
// with the test environment (PATH, HOME, TZ=UTC, NO_COLOR=1,
// VELMARIN_CONNECT_COMMAND_NAME=velmarin-connect) changed by `env`.
class Program {
 public:
  static Program Start(const std::vector<std::string>& args, const Env& env = {}, const std::string& input = "");
  Program(Program&&) noexcept;
  ~Program();
  pid_t pid() const { return pid_; }
  void Signal(int sig) const;
  // Waits for the exit (killing it after `limit`) and collects its output.
  ProgramResult Wait(std::chrono::milliseconds limit = std::chrono::seconds(30));
  // Reads standard output until it contains `text` or `limit` passes.
  bool WaitForOutput(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(10));

 private:
  Program() = default;
  void pump(int timeout_ms);
  pid_t pid_ = -1;
  int out_fd_ = -1, err_fd_ = -1;
  std::string out_, err_;
  bool done_ = false;
  ProgramResult result_;
};

ProgramResult RunProgram(const std::vector<std::string>& args, const Env& env = {}, const std::string& input = "");

// The program on a pseudo-terminal (its controlling terminal).
class PtyProgram {
 public:
  static PtyProgram Start(const std::vector<std::string>& args, const Env& env = {});
  PtyProgram(PtyProgram&&) noexcept;
  ~PtyProgram();
  // Reads until the screen so far contains `text`.
  bool WaitFor(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(10));
  void Send(const std::string& keys) const;
  // Waits for the exit; the whole screen is in out.
  ProgramResult Wait(std::chrono::milliseconds limit = std::chrono::seconds(30));
  const std::string& Screen() const { return screen_; }
  // Whether the terminal echoes typed characters (its current settings).
  bool EchoOn() const;
  // Reads the screen until the terminal's echo is `on`, or `limit` passes
  // (the program switches it after writing its prompt).
  bool WaitForEcho(bool on, std::chrono::milliseconds limit = std::chrono::seconds(10));

 private:
  PtyProgram() = default;
  bool pump(int timeout_ms);
  pid_t pid_ = -1;
  int master_ = -1;
  std::string screen_;
};

// A free TCP port on 127.0.0.1.
int FreePort();
// The whole reply (head and body) of GET path on 127.0.0.1:port; "" when
// nothing answers.
std::string HttpGet(int port, const std::string& path);
// GET /healthz answered on 127.0.0.1:port.
bool HealthzAnswers(int port);

}  // namespace vc::cmd::testing
