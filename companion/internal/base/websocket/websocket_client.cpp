/*
 * Turns the callbacks of a connection's I/O thread into blocking calls. WsConnection forwards to
 * Impl, which starts work through a Post method and waits on cv_ until the matching Done method,
 * run on the I/O thread, records the outcome under mu_. Read and write failures stick in
 * read_failed_ and broken_, so later calls report them again. Close and Abort both finish by
 * dropping the stream and joining the thread.
 */
#include "companion/internal/base/websocket/websocket_client.h"

#include "companion/internal/base/text.h"
#include "companion/internal/base/websocket/websocket_transport.h"

namespace vc::base {
namespace {

Error ErrClosedHere() { return Error::New("websocket connection is closed"); }

}  // namespace

// ---- WsConnection ---------------------------------------------------------

Result<std::unique_ptr<WsConnection>> WsConnection::Dial(const Context& ctx, std::string_view url,
                                                          WsDialOptions options) {
  Result<WsUrl> parsed = ParseWsUrl(url);
  if (!parsed.ok()) return parsed.error();
  // A line break in a header would smuggle further lines into the upgrade request.
  for (const WsHeader& h : options.headers) {
    // The explicit lengths 5 and 3 are needed because the sets contain a NUL, at which a plain C
    // string would end. Colon and space are barred from names only.
    if (h.name.empty() || h.name.find_first_of("\r\n\0: ", 0, 5) != std::string::npos ||
        h.value.find_first_of("\r\n\0", 0, 3) != std::string::npos)
      return Error::New("dial websocket: invalid request header " + Quote(h.name));
  }
  std::unique_ptr<Impl> impl;
  if (parsed->tls) {
    auto tls = NewTlsWsTransport(options);
    if (!tls.ok()) return Error::Wrap("dial websocket", tls.error());
    impl = std::move(tls).value();
  } else {
    impl = NewPlainWsTransport();
  }
  if (Error err = impl->Connect(ctx, *parsed, options)) {
    impl->Abort();
    return Error::Wrap("dial websocket", err);
  }
  return std::unique_ptr<WsConnection>(new WsConnection(std::move(impl)));
}

WsConnection::WsConnection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

WsConnection::~WsConnection() {
  // Without an earlier Close this drops the connection with no close frame; after one, Abort finds
  // closed_ set and returns.
  if (impl_) impl_->Abort();
}

Result<WsMessage> WsConnection::Read(const Context& ctx) { return impl_->Read(ctx); }

Error WsConnection::Write(const Context& ctx, std::string_view text) { return impl_->Write(ctx, text); }

Error WsConnection::Close(int code, std::string_view reason, std::chrono::milliseconds bound) {
  return impl_->Close(code, reason, bound);
}

// ---- Impl: the waiting side ----------------------------------------------

Error WsConnection::Impl::Connect(const Context& ctx, const WsUrl& url, const WsDialOptions& options) {
  PostConnect(url, options);
  std::unique_lock lk(mu_);
  if (!ctx.Wait(lk, cv_, [&] { return connect_done_; })) {
    // Cut the dial short; the stream side reports back promptly once dropped.
    lk.unlock();
    PostDrop();
    lk.lock();
    // This wait ignores the context on purpose: ConnectDone must have run before returning. A
    // connect that succeeds meanwhile still yields ctx.Err(), as its stream has been dropped.
    cv_.wait(lk, [&] { return connect_done_; });
    return ctx.Err();
  }
  return connect_err_;
}

Result<WsMessage> WsConnection::Impl::Read(const Context& ctx) {
  std::unique_lock lk(mu_);
  if (!read_result_ && read_failed_) return read_failed_;
  // If an earlier Read ran out of time, read_pending_ is still set and this call just waits for
  // that read, since the stream allows one outstanding read at a time.
  if (!read_result_ && !read_pending_) {
    if (closed_ || close_started_) return ErrClosedHere();
    read_pending_ = true;
    lk.unlock();
    PostRead();
    lk.lock();
  }
  if (!ctx.Wait(lk, cv_, [&] { return read_result_.has_value(); })) {
    return Error::Wrap("read websocket message", ctx.Err());
  }
  Result<WsMessage> out = std::move(*read_result_);
  read_result_.reset();
  if (!out.ok()) read_failed_ = out.error();
  return out;
}

Error WsConnection::Impl::Write(const Context& ctx, std::string_view text) {
  // The shared copy keeps the bytes alive for the stream when a timed-out Write returns before the
  // stream has finished with them.
  auto data = std::make_shared<const std::string>(text);
  std::unique_lock lk(mu_);
  // The deadline covers the wait for the writer, too.
  bool got = ctx.Wait(lk, cv_, [&] { return !writer_busy_ || broken_ || close_started_; });
  // Closing and broken states are checked before the timeout, so the caller learns the real cause
  // even if the context has ended too.
  if (close_started_ || closed_) return ErrClosedHere();
  if (broken_) return broken_;
  if (!got) return Error::Wrap("write websocket message", ctx.Err());
  writer_busy_ = true;
  lk.unlock();
  PostWrite(data);
  lk.lock();
  // WriteDone clears writer_busy_; a write counts as finished only then.
  if (ctx.Wait(lk, cv_, [&] { return !writer_busy_; })) {
    return broken_ ? broken_ : Error();
  }
  // Cut off part-way: the stream may hold half a frame, so it is not used again.
  Error err = Error::Wrap("write websocket message", ctx.Err());
  // Stored before the drop, so the abort error that WriteDone then brings does not replace it.
  if (!broken_) broken_ = err;
  lk.unlock();
  PostDrop();
  return err;
}

Error WsConnection::Impl::Close(int code, std::string_view reason, std::chrono::milliseconds bound) {
  {
    std::unique_lock lk(mu_);
    if (close_started_ || closed_) return {};
    close_started_ = true;
    cv_.notify_all();  // writers waiting for the writer give up
    if (!connect_done_ || connect_err_) {
      lk.unlock();
      Abort();
      return {};
    }
  }
  // Control frame payloads hold at most 123 bytes of reason.
  std::string why(reason.substr(0, 123));
  PostClose(code, std::move(why), bound);
  Error err;
  {
    std::unique_lock lk(mu_);
    // No context is needed here: the transport enforces the bound by dropping the socket, which
    // makes the pending close report through CloseDone.
    cv_.wait(lk, [&] { return close_done_; });
    err = close_err_;
  }
  Abort();
  return err;
}

void WsConnection::Impl::Abort() {
  {
    std::lock_guard lk(mu_);
    if (closed_) return;
    close_started_ = true;
  }
  // mu_ must be free during the join, because the Done methods on the I/O thread lock it and the
  // join would never end. After the join no callback can arrive, so a read still pending is given
  // its result here to wake the reader.
  PostDrop();
  JoinIoThread();
  std::lock_guard lk(mu_);
  closed_ = true;
  if (read_pending_ && !read_result_) {
    read_pending_ = false;
    read_result_.emplace(ErrClosedHere());
  }
  cv_.notify_all();
}

void WsConnection::Impl::ConnectDone(Error err) {
  std::lock_guard lk(mu_);
  connect_done_ = true;
  connect_err_ = std::move(err);
  cv_.notify_all();
}

// Stores the result even if no Read is waiting, which leaves it for the next call. Readers,
// writers and Close share cv_, hence notify_all.
void WsConnection::Impl::ReadDone(Result<WsMessage> result) {
  std::lock_guard lk(mu_);
  read_pending_ = false;
  // Once this side began to close, a failed read is the close itself, not the peer's doing.
  if (!result.ok() && close_started_) {
    read_result_.emplace(ErrClosedHere());
  } else {
    read_result_.emplace(std::move(result));
  }
  cv_.notify_all();
}

void WsConnection::Impl::WriteDone(Error err) {
  std::lock_guard lk(mu_);
  writer_busy_ = false;
  if (err && !broken_) broken_ = std::move(err);
  cv_.notify_all();
}

void WsConnection::Impl::CloseDone(Error err) {
  std::lock_guard lk(mu_);
  close_done_ = true;
  close_err_ = std::move(err);
  cv_.notify_all();
}

}  // namespace vc::base
