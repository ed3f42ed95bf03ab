// A bare HTTP/1.1 client for the admin server's tests: sends bytes exactly as
// given (odd methods, missing or foreign Host headers, partial heads) and
// reads the reply until the server closes the connection.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <string_view>

namespace vc::local::testing {

struct RawReply {
  bool ok = false;  // a whole status line and head arrived
  int status = 0;
  std::map<std::string, std::string> headers;  // names lower-case
  std::string body;

  std::string Header(const std::string& lower_name) const {
    auto it = headers.find(lower_name);
    return it == headers.end() ? std::string() : it->second;
  }
  bool HasHeader(const std::string& lower_name) const { return headers.count(lower_name) != 0; }
};

// A connected socket to "host:port" (IPv4 or [IPv6]); -1 on failure. A
// source address (e.g. "127.0.0.2") makes the caller another loopback peer.
int Connect(const std::string& address, const std::string& source = {});
// True when the server closes the connection within the time-out; what
// arrives before is dropped.
bool WaitClosed(int fd, std::chrono::milliseconds timeout = std::chrono::seconds(10));
// True while the server has neither closed the connection nor sent anything.
bool StillOpen(int fd);
bool SendAll(int fd, std::string_view bytes);
// Reads until EOF or the time-out; returns what arrived.
std::string ReadUntilClose(int fd, std::chrono::milliseconds timeout = std::chrono::seconds(10));
// Reads exactly one reply carrying Content-Length (for keep-alive tests);
// bytes of a following reply stay in `carry` for the next call.
RawReply ReadOneReply(int fd, std::string& carry, std::chrono::milliseconds timeout = std::chrono::seconds(10));
RawReply ParseReply(std::string_view raw);

// One request on its own connection ("Connection: close" is added, and Host
// unless `host` is "-"; Content-Length when body is not empty).
RawReply Send(const std::string& address, std::string_view method, std::string_view target, std::string_view body = {},
              std::string_view extra_headers = {}, std::string_view host = {});

// Raw bytes on their own connection; the reply parsed.
RawReply SendRaw(const std::string& address, std::string_view bytes);

}  // namespace vc::local::testing
