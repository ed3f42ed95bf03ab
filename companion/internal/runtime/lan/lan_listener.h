// The LAN probe listener as the runtime runs it: started with the runtime on
// the configured address with a fresh nonce per start, stopped with it.
// Stopping only ends the accepting; sessions already accepted go on until
// CloseAll ends them (the runtime's Close), so a phone's running command is
// not cut by a stop and restart.
//
// Safe to call from any thread; its lock is held only for short copies and
// assignments, never across I/O.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "companion/internal/base/context.h"
#include "companion/internal/base/error.h"
#include "companion/internal/localprobe/connection.h"
#include "companion/internal/localprobe/server.h"

namespace vc::runtime {

class LanListener {
 public:
  // An empty address listens on "0.0.0.0:0" (a text of blanks is used as it
  // is, and then fails to start).
  LanListener(std::string listen_address, localprobe::LogFunc log);
  ~LanListener();
  LanListener(const LanListener&) = delete;
  LanListener& operator=(const LanListener&) = delete;

  // Listens with a fresh nonce; the bound address ("a.b.c.d:port"), or why
  // it could not listen. A listener already running is kept.
  base::Result<std::string> Start(std::shared_ptr<localprobe::SessionHooks> sessions);
  // Stops accepting within ctx; sessions already accepted go on.
  base::Error Stop(const base::Context& ctx);
  // Stops accepting and ends every session, those of earlier starts too.
  void CloseAll();

  bool Listening() const;
  // Empty while not listening.
  std::string Address() const;
  std::string Nonce() const;
  // Listening, but its accept loop has ended (it could not recover from an
  // accept failure): it serves no phone any more.
  bool Ended() const;

 private:
  const std::string listen_address_;
  const localprobe::LogFunc log_;

  mutable std::mutex mu_;
  std::unique_ptr<localprobe::Server> server_;
  std::string address_;
  std::string nonce_;
  // Listeners that Stop shut down, with their live sessions.
  std::vector<std::unique_ptr<localprobe::Server>> retired_;
};

}  // namespace vc::runtime
