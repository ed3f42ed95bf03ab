/*
 * Owns the LAN probe server through repeated starts and stops. Start binds a server and publishes
 * it with its address and nonce; Stop shuts it down and moves it to retired_, where it stays until
 * CloseAll closes it. mu_ guards these fields but is not held during a server's Start, Shutdown or
 * CloseAll, so the getters do not wait for them.
 */
#include "companion/internal/runtime/lan/lan_listener.h"

#include "companion/internal/base/random.h"

namespace vc::runtime {
namespace {

// One frame read of a LAN connection, the handshake's and each later one.
constexpr std::chrono::milliseconds kLanReadTimeout{60'000};

}  // namespace

LanListener::LanListener(std::string listen_address, localprobe::LogFunc log)
    : listen_address_(listen_address.empty() ? "0.0.0.0:0" : std::move(listen_address)), log_(std::move(log)) {}

LanListener::~LanListener() { CloseAll(); }

base::Result<std::string> LanListener::Start(std::shared_ptr<localprobe::SessionHooks> sessions) {
  {
    std::lock_guard lk(mu_);
    // Starting again while a server is held returns its address and ignores the new hooks.
    if (server_) return address_;
  }
  // Each new server gets its own nonce, so one from before a restart no longer matches Nonce().
  const std::string nonce = base::RandomHex(32);
  auto server = std::make_unique<localprobe::Server>(log_, listen_address_, nonce, std::move(sessions),
                                                     kLanReadTimeout);
  auto bound = server->Start();
  if (!bound.ok()) return bound.error();
  // Published only after a successful bind; a failed start leaves the fields as they were.
  std::lock_guard lk(mu_);
  server_ = std::move(server);
  address_ = *bound;
  nonce_ = nonce;
  return bound;
}

base::Error LanListener::Stop(const base::Context& ctx) {
  std::unique_ptr<localprobe::Server> server;
  {
    std::lock_guard lk(mu_);
    server = std::move(server_);
    address_.clear();
    nonce_.clear();
  }
  // Stopping when nothing is held succeeds.
  if (!server) return {};
  base::Error err = server->Shutdown(ctx);
  std::lock_guard lk(mu_);
  retired_.push_back(std::move(server));
  return err;
}

void LanListener::CloseAll() {
  std::unique_ptr<localprobe::Server> server;
  std::vector<std::unique_ptr<localprobe::Server>> retired;
  {
    std::lock_guard lk(mu_);
    server = std::move(server_);
    address_.clear();
    nonce_.clear();
    retired.swap(retired_);
  }
  if (server) {
    auto [ctx, cancel] = base::Context::Background().WithTimeout(std::chrono::seconds(5));
    // Allows up to five seconds for an orderly shutdown; its error is dropped because CloseAll
    // follows either way.
    server->Shutdown(ctx);
    cancel();
    server->CloseAll();
  }
  for (auto& s : retired) s->CloseAll();
}

bool LanListener::Listening() const {
  std::lock_guard lk(mu_);
  return server_ != nullptr;
}

std::string LanListener::Address() const {
  std::lock_guard lk(mu_);
  return address_;
}

std::string LanListener::Nonce() const {
  std::lock_guard lk(mu_);
  return nonce_;
}

bool LanListener::Ended() const {
  std::lock_guard lk(mu_);
  // False before a start and after a stop; true only while a held server no longer accepts.
  return server_ && !server_->Accepting();
}

}  // namespace vc::runtime
