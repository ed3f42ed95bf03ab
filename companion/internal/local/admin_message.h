// The admin server's requests and replies as plain values, so that routing and
// the access rules stay apart from the HTTP transport.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vc::local {

// What the access rules look at, known once the request head is read.
struct RequestHead {
  std::string method;                 // the method token exactly as sent
  std::string target;                 // the request target exactly as sent
  std::optional<std::string> host;    // Host header, when present
  std::optional<std::string> origin;  // Origin header, when present and not empty
  std::string peer_address;           // the caller's IP address as text
};

struct AdminRequest {
  RequestHead head;
  std::string body;  // empty when there was none or it was not read
};

struct AdminReply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // The connection is closed after this reply (a request body was left unread).
  bool close_connection = false;

  const std::string* Header(std::string_view name) const;
};

// 200 with Content-Type "application/json" and the body as given.
AdminReply JsonReply(std::string body);
// A failure: the status, a plain-text body of the message and one line feed.
AdminReply FailureReply(int status, std::string_view message);

}  // namespace vc::local
