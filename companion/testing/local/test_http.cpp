/*
 * Sends hand-made HTTP requests over plain sockets and parses the replies. Send builds the request
 * text and passes it to SendRaw, which connects, writes, reads until the server closes and hands
 * the bytes to ParseReply. Tests that keep a connection open use Connect, SendAll and ReadOneReply
 * instead, and close the socket themselves. The waits for replies or closure run against one
 * deadline for the whole operation.
 */
#include "companion/testing/local/test_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "companion/internal/platform/platform.h"

namespace vc::local::testing {

int Connect(const std::string& address, const std::string& source) {
  // The last colon separates the port, since an IPv6 host has colons of its own: "[::1]:8080"
  // splits into "[::1]" and 8080, and the brackets are then stripped.
  auto colon = address.rfind(':');
  if (colon == std::string::npos) return -1;
  std::string host = address.substr(0, colon);
  int port = std::stoi(address.substr(colon + 1));
  if (host.size() > 1 && host.front() == '[') host = host.substr(1, host.size() - 2);
  sockaddr_storage ss{};
  socklen_t len = 0;
  auto* a4 = reinterpret_cast<sockaddr_in*>(&ss);
  auto* a6 = reinterpret_cast<sockaddr_in6*>(&ss);
  // The address text decides the family. Names are not resolved, so "localhost:80" ends in -1.
  if (inet_pton(AF_INET, host.c_str(), &a4->sin_addr) == 1) {
    a4->sin_family = AF_INET;
    a4->sin_port = htons(static_cast<uint16_t>(port));
    len = sizeof *a4;
  } else if (inet_pton(AF_INET6, host.c_str(), &a6->sin6_addr) == 1) {
    a6->sin6_family = AF_INET6;
    a6->sin6_port = htons(static_cast<uint16_t>(port));
    len = sizeof *a6;
  } else {
    return -1;
  }
  int fd = vc::platform::OpenStreamSocket(ss.ss_family, false);
  if (fd < 0) return -1;
  // A source must be IPv4 and so must the destination; other combinations fail. Its port stays 0,
  // so the system picks one.
  if (!source.empty()) {
    sockaddr_in from{};
    from.sin_family = AF_INET;
    if (ss.ss_family != AF_INET || inet_pton(AF_INET, source.c_str(), &from.sin_addr) != 1 ||
        bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
      close(fd);
      return -1;
    }
  }
  if (connect(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = vc::platform::SendNoSignal(fd, bytes.data(), bytes.size());
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

namespace {

// Appends what arrives within the time left; false on EOF, error or time-out.
bool ReadSome(int fd, std::string& out, std::chrono::steady_clock::time_point deadline) {
  // The time left is worked out anew for each read, so a slow trickle of bytes can't stretch the
  // total. Stopping at zero also keeps a negative value from poll, which would wait without limit.
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return false;
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
  char buf[16384];
  ssize_t n = recv(fd, buf, sizeof buf, 0);
  if (n <= 0) return false;
  out.append(buf, static_cast<size_t>(n));
  return true;
}

}  // namespace

std::string ReadUntilClose(int fd, std::chrono::milliseconds timeout) {
  std::string out;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (ReadSome(fd, out, deadline)) {
  }
  return out;
}

bool WaitClosed(int fd, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buf[4096];
    if (recv(fd, buf, sizeof buf, 0) <= 0) return true;  // EOF or reset
  }
}

bool StillOpen(int fd) {
  // A closed connection counts as readable too, so a result of 0 means that neither data nor an
  // end of stream is waiting.
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 0;
}

RawReply ParseReply(std::string_view raw) {
  RawReply r;
  auto head_end = raw.find("\r\n\r\n");
  if (head_end == std::string_view::npos) return r;
  std::string_view head = raw.substr(0, head_end);
  r.body = std::string(raw.substr(head_end + 4));
  auto line_end = head.find("\r\n");
  std::string_view status_line = head.substr(0, line_end);
  // "HTTP/1.1 200" is 12 characters long, with the three status digits at offset 9. A shorter line
  // leaves ok false, although the body is already filled in.
  if (status_line.size() < 12) return r;
  r.status = std::stoi(std::string(status_line.substr(9, 3)));
  // Each round drops the line just handled, so the status line goes first; the last header is the
  // one with no line break after it. If a name repeats, the later value replaces the earlier one.
  while (line_end != std::string_view::npos) {
    head.remove_prefix(line_end + 2);
    line_end = head.find("\r\n");
    std::string_view line = head.substr(0, line_end);
    auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string name(line.substr(0, colon));
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    r.headers[name] = std::string(value);
  }
  r.ok = true;
  return r;
}

RawReply ReadOneReply(int fd, std::string& raw, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The buffer is examined before any read, because the previous call may have left a whole
    // reply in it.
    auto head_end = raw.find("\r\n\r\n");
    if (head_end != std::string::npos) {
      RawReply r = ParseReply(raw.substr(0, head_end + 4));
      size_t want = r.HasHeader("content-length") ? std::stoul(r.Header("content-length")) : 0;
      // Takes exactly one reply: with Content-Length 2 and "OKHTTP/1.1" after the head, the body
      // is "OK" and "HTTP/1.1" stays for the next call. Without the header the body counts as
      // empty.
      if (raw.size() >= head_end + 4 + want) {
        r.body = raw.substr(head_end + 4, want);
        raw.erase(0, head_end + 4 + want);
        return r;
      }
    }
    // On a close or time-out the bytes so far are parsed as they are and remain in the buffer.
    if (!ReadSome(fd, raw, deadline)) return ParseReply(raw);
  }
}

RawReply SendRaw(const std::string& address, std::string_view bytes) {
  int fd = Connect(address);
  if (fd < 0) return {};
  // The result is ignored because a server may answer and close before it has read everything, and
  // that answer is still wanted.
  SendAll(fd, bytes);
  std::string raw = ReadUntilClose(fd);
  close(fd);
  return ParseReply(raw);
}

RawReply Send(const std::string& address, std::string_view method, std::string_view target, std::string_view body,
              std::string_view extra_headers, std::string_view host) {
  std::string req;
  req.append(method).append(" ").append(target).append(" HTTP/1.1\r\n");
  if (host.empty())
    req.append("Host: ").append(address).append("\r\n");
  else if (host != "-")
    req.append("Host: ").append(host).append("\r\n");
  if (!body.empty()) req.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n");
  // Inserted unchanged, so each extra header line must bring its own "\r\n".
  req.append(extra_headers);
  req.append("Connection: close\r\n\r\n");
  req.append(body);
  return SendRaw(address, req);
}

}  // namespace vc::local::testing
