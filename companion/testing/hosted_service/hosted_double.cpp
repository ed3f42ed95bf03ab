#include "companion/testing/hosted_service/hosted_double.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cctype>
#include <cstring>
#include <thread>

#include "companion/internal/base/context.h"

extern char** environ;

namespace vc::testing {

using base::Error;
using base::Result;

namespace {

constexpr const char* kPython = "/usr/bin/python3";
constexpr auto kStartTimeout = std::chrono::seconds(20);
constexpr auto kStopGrace = std::chrono::seconds(3);

Error SysError(std::string_view step) { return Error::New(std::string(step) + ": " + std::strerror(errno)); }

// Reads one line from fd, waiting at most until `deadline`.
Result<std::string> ReadLine(int fd, std::chrono::steady_clock::time_point deadline) {
  std::string line;
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return Error::New("hosted double did not report its port in time");
    pollfd p{fd, POLLIN, 0};
    int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return SysError("poll");
    if (n == 0) continue;
    char c;
    ssize_t r = ::read(fd, &c, 1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return SysError("read");
    if (r == 0) return Error::New("hosted double exited before reporting its port (see its stderr)");
    if (c == '\n') return line;
    line += c;
  }
}

}  // namespace

Result<std::unique_ptr<HostedDouble>> HostedDouble::Start(Options options) {
  base::HttpGlobalInit();
  int in_pipe[2], out_pipe[2];
  if (::pipe2(in_pipe, O_CLOEXEC) != 0) return SysError("pipe");
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
    ::close(in_pipe[0]);
    ::close(in_pipe[1]);
    return SysError("pipe");
  }

  std::vector<std::string> argv_text = {kPython, VC_HOSTED_DOUBLE_SCRIPT};
  for (auto& a : options.args) argv_text.push_back(a);
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, kPython, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  if (rc != 0) {
    ::close(in_pipe[1]);
    ::close(out_pipe[0]);
    return Error::New(std::string("start hosted double: ") + std::strerror(rc));
  }

  std::unique_ptr<HostedDouble> d(new HostedDouble());
  d->pid_ = pid;
  d->stdin_fd_ = in_pipe[1];
  d->stdout_fd_ = out_pipe[0];

  auto line = ReadLine(d->stdout_fd_, std::chrono::steady_clock::now() + kStartTimeout);
  if (!line.ok()) return line.error();  // the destructor stops the child
  auto info = nlohmann::json::parse(*line, nullptr, false);
  if (info.is_discarded() || !info.contains("port") || !info["port"].is_number_integer())
    return Error::New("hosted double printed an unexpected line: " + *line);
  d->port_ = info["port"].get<int>();
  d->base_url_ = "http://127.0.0.1:" + std::to_string(d->port_);
  d->http_ = std::make_unique<base::HttpClient>();
  return d;
}

HostedDouble::~HostedDouble() {
  if (stdin_fd_ >= 0) ::close(stdin_fd_);
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + kStopGrace;
    bool reaped = false;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      pid_t r = ::waitpid(pid_, &status, WNOHANG);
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
  if (stdout_fd_ >= 0) ::close(stdout_fd_);
}

Result<nlohmann::json> HostedDouble::Call(std::string method, std::string_view path, std::string body) {
  base::HttpRequest req;
  req.method = std::move(method);
  req.url = base_url_ + std::string(path);
  req.timeout = std::chrono::seconds(10);
  if (req.method != "GET") {
    req.headers.push_back({"Content-Type", "application/json"});
    req.body = std::move(body);
  }
  Result<base::HttpResponse> res = Error::New("not sent");
  {
    std::lock_guard lk(mu_);
    res = http_->Do(base::Context::Background(), req);
  }
  if (!res.ok()) return Error::Wrap("control " + std::string(path), res.error());
  if (res->status >= 400)
    return Error::New("control " + std::string(path) + ": status " + std::to_string(res->status) + ": " +
                      res->body);
  auto doc = nlohmann::json::parse(res->body, nullptr, false);
  if (doc.is_discarded()) return Error::New("control " + std::string(path) + ": reply is not JSON: " + res->body);
  return doc;
}

Result<nlohmann::json> HostedDouble::Post(std::string_view path, const nlohmann::json& body) {
  return Call("POST", path, body.dump());
}

Result<nlohmann::json> HostedDouble::Get(std::string_view path) { return Call("GET", path, ""); }

std::vector<nlohmann::json> HostedDouble::Requests(std::string_view path) {
  std::string query = "/_fake/requests";
  if (!path.empty()) {
    query += "?path=";
    static const char* hex = "0123456789ABCDEF";
    for (unsigned char c : path) {
      if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.') {
        query += static_cast<char>(c);
      } else {
        query += '%';
        query += hex[c >> 4];
        query += hex[c & 15];
      }
    }
  }
  auto res = Get(query);
  std::vector<nlohmann::json> out;
  if (res.ok() && (*res)["requests"].is_array())
    for (auto& r : (*res)["requests"]) out.push_back(r);
  return out;
}

std::string HostedDouble::MintToken(const nlohmann::json& options) {
  auto res = Post("/_fake/tokens", options);
  if (!res.ok() || !(*res)["token"].is_string()) return "";
  return (*res)["token"].get<std::string>();
}

}  // namespace vc::testing
