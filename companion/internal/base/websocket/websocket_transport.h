// The blocking side of a WebSocket connection, shared by the plain and the TLS
// stream. The caller's threads wait here; the stream side runs every socket
// operation on its own I/O thread and reports back through the *Done calls.
// Internal to the websocket package.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "companion/internal/base/websocket/websocket_client.h"
#include "companion/internal/base/websocket/websocket_url.h"

namespace vc::base {

class WsConnection::Impl {
 public:
  virtual ~Impl() = default;

  Error Connect(const Context& ctx, const WsUrl& url, const WsDialOptions& options);
  Result<WsMessage> Read(const Context& ctx);
  Error Write(const Context& ctx, std::string_view text);
  Error Close(int code, std::string_view reason, std::chrono::milliseconds bound);
  // Drops the connection without a close frame and joins the I/O thread.
  void Abort();

 protected:
  // Called on the I/O thread when the operation started by the Post* call ends.
  void ConnectDone(Error err);
  void ReadDone(Result<WsMessage> result);
  void WriteDone(Error err);
  void CloseDone(Error err);

  // Each starts its operation on the I/O thread and returns at once.
  virtual void PostConnect(const WsUrl& url, const WsDialOptions& options) = 0;
  virtual void PostRead() = 0;
  virtual void PostWrite(std::shared_ptr<const std::string> text) = 0;
  virtual void PostClose(int code, std::string reason, std::chrono::milliseconds bound) = 0;
  // Drops the TCP connection, which ends every pending operation.
  virtual void PostDrop() = 0;
  // Lets the I/O thread run out of work and joins it. Idempotent.
  virtual void JoinIoThread() = 0;

 private:
  std::mutex mu_;
  std::condition_variable_any cv_;

  bool connect_done_ = false;
  Error connect_err_;

  bool read_pending_ = false;
  std::optional<Result<WsMessage>> read_result_;
  Error read_failed_;  // sticky once a read failed

  bool writer_busy_ = false;
  Error broken_;  // set once a write failed or was cut off: no further writes

  bool close_started_ = false;
  bool close_done_ = false;
  Error close_err_;
  bool closed_ = false;  // the I/O thread is joined
};

// The two stream types, each in its own translation unit.
std::unique_ptr<WsConnection::Impl> NewPlainWsTransport();
Result<std::unique_ptr<WsConnection::Impl>> NewTlsWsTransport(const WsDialOptions& options);

}  // namespace vc::base
