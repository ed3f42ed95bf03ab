// A stand-in for the companion program in process-controller tests: it takes
// the companion's command line, serves "/healthz" and "/v1/runtime" with a
// chosen version on the -admin-listen address, and can ignore SIGTERM.
//
//   FAKE_COMPANION_VERSION   the version reported (default: -agent-version)
//   FAKE_COMPANION_IGNORE_TERM=1  survive SIGTERM (only SIGKILL ends it)
//   FAKE_COMPANION_SILENT=1  never answer requests (accepts and holds them)
//   FAKE_COMPANION_DELAY_MS  wait this long before listening (a slow start)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A signal handler may only portably write an object of this type; the accept loop checks it
// between connections.
volatile sig_atomic_t g_stop = 0;

void onTerm(int) { g_stop = 1; }

// Returns the argument after the first match. Stopping at i + 1 < argc means a flag in last place,
// with no value behind it, yields an empty string instead of a read past the end.
std::string flagValue(int argc, char** argv, const char* name) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
  return {};
}

std::string jsonText(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// One send may take only part of the data, so the loop continues from the bytes already sent.
// MSG_NOSIGNAL turns a client that hung up into an error return; otherwise SIGPIPE would kill the
// process.
void answer(int fd, int status, const std::string& body) {
  const std::string head = "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Not Found") +
                           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                           "\r\nConnection: close\r\n\r\n";
  const std::string all = head + body;
  size_t sent = 0;
  while (sent < all.size()) {
    const ssize_t n = send(fd, all.data() + sent, all.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string listen = flagValue(argc, argv, "-admin-listen");
  const char* versionOverride = std::getenv("FAKE_COMPANION_VERSION");
  const std::string version = versionOverride ? versionOverride : flagValue(argc, argv, "-agent-version");
  // Only presence is tested, so setting this or the silent variable to 0 still turns it on.
  const bool ignoreTerm = std::getenv("FAKE_COMPANION_IGNORE_TERM") != nullptr;
  const bool silent = std::getenv("FAKE_COMPANION_SILENT") != nullptr;

  // The zeroed flags leave out SA_RESTART, so SIGTERM makes a blocked accept fail with EINTR and
  // the loop gets to see g_stop. Installing this before the delay covers a SIGTERM during a slow
  // start too.
  struct sigaction sa {};
  sa.sa_handler = ignoreTerm ? SIG_IGN : onTerm;
  sigaction(SIGTERM, &sa, nullptr);

  if (const char* delay = std::getenv("FAKE_COMPANION_DELAY_MS")) usleep(static_cast<useconds_t>(std::atoi(delay)) * 1000);

  const size_t colon = listen.rfind(':');
  if (colon == std::string::npos) {
    std::fprintf(stderr, "Error fake-companion: -admin-listen is required\n");
    return 1;
  }
  const int port = std::atoi(listen.c_str() + colon + 1);
  const int server = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  // Lets a restarted process bind the same port while connections of the previous one linger in
  // TIME_WAIT.
  setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, listen.substr(0, colon).c_str(), &addr.sin_addr);
  if (bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(server, 16) != 0) {
    std::fprintf(stderr, "Error fake-companion: listen %s: %s\n", listen.c_str(), std::strerror(errno));
    return 1;
  }
  std::printf("{\"level\":\"info\",\"msg\":\"fake companion listening\",\"version\":%s}\n", jsonText(version).c_str());
  // Output to a pipe is buffered in blocks, so without the flush a parent would not see this line
  // while the server runs.
  std::fflush(stdout);

  // Keeps silent-mode connections open until exit, so clients wait for a reply instead of seeing a
  // close.
  std::vector<int> held;
  while (!g_stop) {
    const int fd = accept(server, nullptr, nullptr);
    if (fd < 0) continue;  // EINTR on SIGTERM
    if (silent) {
      held.push_back(fd);
      continue;
    }
    char buffer[4096];
    std::string request;
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      request.append(buffer, static_cast<size_t>(n));
    }
    // In "GET /healthz HTTP/1.1" the spaces are at 3 and 12, giving 8 characters from index 4. A
    // request cut short before its second space gives an empty path and so a 404.
    const size_t sp1 = request.find(' ');
    const size_t sp2 = request.find(' ', sp1 + 1);
    const std::string path =
        sp1 == std::string::npos || sp2 == std::string::npos ? "" : request.substr(sp1 + 1, sp2 - sp1 - 1);
    if (path == "/healthz") {
      answer(fd, 200, "{\"ok\":true,\"ts\":\"2026-01-01T00:00:00Z\"}");
    } else if (path == "/v1/runtime") {
      answer(fd, 200, "{\"identity\":{\"agent_version\":" + jsonText(version) + "}}");
    } else {
      answer(fd, 404, "not found\n");
    }
    close(fd);
  }
  std::printf("{\"level\":\"info\",\"msg\":\"fake companion stopped\"}\n");
  return 0;
}
