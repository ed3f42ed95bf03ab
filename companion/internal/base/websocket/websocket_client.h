// A WebSocket client connection (ws:// and wss://) for the presence link.
//
// One WsConnection is one connection with its own I/O thread. It may be read
// by one thread and written by any number of threads at once: writes go
// through one writer, one message at a time, in the order they get the writer.
// Every blocking call honours the caller's Context; Close ends the connection
// within a bound and joins the I/O thread. The Beast machinery stays in this
// package's own translation units.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "companion/internal/base/context.h"
#include "companion/internal/base/error.h"

namespace vc::base {

// The close code and reason the peer sent. A read that ends because the peer
// closed the connection carries it: find it with Error::As<WsCloseInfo>().
// A close frame without a code reports 1005 (no status received).
struct WsCloseInfo {
  int code = 0;
  std::string reason;
};

// The HTTP status of an upgrade the server declined (for example 401):
// Error::As<WsHandshakeStatus>() on the dial error.
struct WsHandshakeStatus {
  int status = 0;
};

struct WsHeader {
  std::string name;
  std::string value;
};

struct WsDialOptions {
  // Sent with the upgrade request, in order (e.g. Authorization).
  std::vector<WsHeader> headers;
  // Trusted for wss:// besides the system roots (PEM, one or more certificates).
  std::string extra_ca_pem;
  // Largest received message; a longer one fails the read and the connection
  // is closed with status 1009 (message too big).
  std::size_t read_limit = 32768;
};

struct WsMessage {
  bool binary = false;
  std::string data;
};

class WsConnection {
 public:
  // Connects to a ws:// or wss:// address and performs the upgrade. The dial
  // has no time limit of its own: the context bounds it. wss:// checks the
  // server's certificate against the system roots (plus extra_ca_pem) and the
  // host name, and sends the host name as SNI.
  static Result<std::unique_ptr<WsConnection>> Dial(const Context& ctx, std::string_view url,
                                                    WsDialOptions options = {});

  ~WsConnection();
  WsConnection(const WsConnection&) = delete;
  WsConnection& operator=(const WsConnection&) = delete;

  // The next message, text or binary. One reader at a time. When the context
  // ends first the read stays outstanding and its message is returned by the
  // next Read, so nothing is lost. After a failure every later Read returns
  // the same error.
  Result<WsMessage> Read(const Context& ctx);

  // Sends one text message. The context's deadline bounds the whole write,
  // including the wait for the writer. A write that is cut off part-way
  // leaves the connection unusable: it is closed and every later write fails.
  Error Write(const Context& ctx, std::string_view text);

  // Sends a close frame with this code and reason and waits for the close
  // handshake, at most `bound`; then drops the TCP connection and joins the
  // I/O thread. A pending Read returns an error. Calling it again does nothing.
  Error Close(int code, std::string_view reason,
              std::chrono::milliseconds bound = std::chrono::seconds(2));

  // The transport behind the connection (one per stream type).
  class Impl;

 private:
  explicit WsConnection(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vc::base
