/*
 * Runs a small HTTP/1.1 server on one background thread, serving one connection at a time. Start
 * binds and listens before it launches Serve, which polls the listening socket and passes each
 * accepted connection to HandleConnection. That method reads one request, asks the handler for a
 * reply, records the request and writes the answer. The handler and the recorded requests are
 * shared with the test's threads under mu_, while stopping_ is the atomic signal that lets Stop
 * end the loop and join the thread.
 */
#include "companion/testing/daemons/stub_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "companion/internal/platform/platform.h"

namespace vc::testing {
namespace {

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// One send may take only part of the data, so the loop goes on with the rest: if 60 of 100 bytes
// went out, the next call offers the last 40.
bool SendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = vc::platform::SendNoSignal(fd, data.data(), data.size());
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

const char* Reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

}  // namespace

// An absent header and one sent with an empty value both come back as "", so callers can't tell
// them apart here.
std::string StubRequest::Header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (EqualFold(k, name)) return v;
  return "";
}

base::Result<std::unique_ptr<StubHttpServer>> StubHttpServer::Start(Handler handler, std::string host) {
  std::unique_ptr<StubHttpServer> s(new StubHttpServer());
  s->handler_ = std::move(handler);
  s->host_ = host;
  bool v6 = host.find(':') != std::string::npos;
  int fd = vc::platform::OpenStreamSocket(v6 ? AF_INET6 : AF_INET, false);
  if (fd < 0) return base::Error::New("stub socket failed");
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // Zeroed storage leaves the port at 0, which makes bind choose a free one; getsockname reads the
  // choice back below.
  sockaddr_storage ss{};
  socklen_t len;
  if (v6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
    a->sin6_family = AF_INET6;
    inet_pton(AF_INET6, host.c_str(), &a->sin6_addr);
    len = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&ss);
    a->sin_family = AF_INET;
    inet_pton(AF_INET, host.c_str(), &a->sin_addr);
    len = sizeof *a;
  }
  if (bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0 || listen(fd, 64) != 0) {
    close(fd);
    return base::Error::New(std::string("stub bind failed: ") + std::strerror(errno));
  }
  getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
  s->port_ = v6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port)
                : ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
  // Serve reads listen_fd_ without a lock, so it has to be set before the thread starts. The
  // thread holds a plain pointer to the server, which stays valid because the destructor joins it
  // through Stop.
  s->listen_fd_ = fd;
  s->thread_ = std::thread([p = s.get()] { p->Serve(); });
  return s;
}

StubHttpServer::~StubHttpServer() { Stop(); }

void StubHttpServer::Stop() {
  // Only the first call joins and closes; later ones, including the destructor's after an explicit
  // Stop, return at once. Call it from outside the handler, since the handler runs on the thread
  // being joined.
  if (stopping_.exchange(true)) return;
  if (thread_.joinable()) thread_.join();
  // The socket is closed after the join, so Serve never polls a descriptor number that has been
  // closed or reused.
  if (listen_fd_ >= 0) close(listen_fd_);
  listen_fd_ = -1;
}

std::vector<StubRequest> StubHttpServer::Requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

void StubHttpServer::ClearRequests() {
  std::lock_guard<std::mutex> lock(mu_);
  requests_.clear();
}

void StubHttpServer::SetHandler(Handler handler) {
  std::lock_guard<std::mutex> lock(mu_);
  handler_ = std::move(handler);
}

void StubHttpServer::Serve() {
  while (!stopping_) {
    pollfd p{listen_fd_, POLLIN, 0};
    // The 50 ms limit bounds how long an idle server takes to notice stopping_.
    if (poll(&p, 1, 50) <= 0) continue;
    int fd = vc::platform::AcceptConnection(listen_fd_, false);
    if (fd < 0) continue;
    HandleConnection(fd);
    close(fd);
  }
}

// One request per connection; the reply closes it.
void StubHttpServer::HandleConnection(int fd) {
  // A silent client would otherwise hold up the only serving thread, and Stop with it. The five
  // seconds apply to each recv, not to the whole request.
  timeval tv{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string buf;
  char chunk[65536];
  std::size_t header_end;
  while ((header_end = buf.find("\r\n\r\n")) == std::string::npos) {
    ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return;
    buf.append(chunk, static_cast<std::size_t>(n));
  }
  StubRequest req;
  std::string head = buf.substr(0, header_end);
  std::size_t line_end = head.find("\r\n");
  std::string first = head.substr(0, line_end);
  // The target lies between the first and the last space, so one with spaces inside survives: "GET
  // /a b HTTP/1.1" has them at 3 and 8 and gives "/a b". A line with fewer than two spaces ends
  // the connection without a reply or a record.
  std::size_t sp1 = first.find(' '), sp2 = first.rfind(' ');
  if (sp1 == std::string::npos || sp2 <= sp1) return;
  req.method = first.substr(0, sp1);
  req.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
  std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
  while (pos < head.size()) {
    std::size_t e = head.find("\r\n", pos);
    if (e == std::string::npos) e = head.size();
    std::string line = head.substr(pos, e - pos);
    std::size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string v = line.substr(colon + 1);
      while (!v.empty() && v.front() == ' ') v.erase(0, 1);
      req.headers.emplace_back(line.substr(0, colon), v);
    }
    pos = e + 2;
  }
  // The read that completed the head may have brought part of the body too, so both body readers
  // start from these bytes.
  std::string body = buf.substr(header_end + 4);
  // A client that sent this header may hold its body back until the interim reply arrives, so it
  // goes out before any wait for body bytes.
  if (EqualFold(req.Header("Expect"), "100-continue") && !SendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n")) return;
  if (EqualFold(req.Header("Transfer-Encoding"), "chunked")) {
    std::string decoded;
    while (true) {
      std::size_t e;
      while ((e = body.find("\r\n")) == std::string::npos) {
        ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return;
        body.append(chunk, static_cast<std::size_t>(n));
      }
      // Parsing stops at the first non-hex character, so a chunk extension is ignored. For
      // "5;x\r\nhello\r\n", e is 3 and size 5, and the chunk takes 3 + 2 + 5 + 2 = 12 bytes, which
      // are then erased.
      std::size_t size = std::strtoul(body.substr(0, e).c_str(), nullptr, 16);
      while (body.size() < e + 2 + size + 2) {
        ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return;
        body.append(chunk, static_cast<std::size_t>(n));
      }
      decoded += body.substr(e + 2, size);
      body.erase(0, e + 2 + size + 2);
      if (size == 0) break;
    }
    req.body = std::move(decoded);
  } else {
    // Without Content-Length this is 0 and the body is empty; bytes beyond the stated length are
    // dropped.
    std::size_t want = std::strtoul(req.Header("Content-Length").c_str(), nullptr, 10);
    while (body.size() < want) {
      ssize_t n = recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) return;
      body.append(chunk, static_cast<std::size_t>(n));
    }
    req.body = body.substr(0, want);
  }
  // The handler is copied under the lock and run outside it, so it may itself call Requests or
  // SetHandler without deadlock.
  Handler h;
  {
    std::lock_guard<std::mutex> lock(mu_);
    h = handler_;
  }
  StubReply reply = h ? h(req) : StubReply{404, {}, "no handler"};
  {
    // Recording before the reply is sent means that a client holding its answer will find its
    // request in Requests().
    std::lock_guard<std::mutex> lock(mu_);
    requests_.push_back(req);
  }
  std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + Reason(reply.status) + "\r\n";
  for (const auto& [k, v] : reply.headers) out += k + ": " + v + "\r\n";
  out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
  if (SendAll(fd, out)) SendAll(fd, reply.body);
  shutdown(fd, SHUT_WR);
}

}  // namespace vc::testing
