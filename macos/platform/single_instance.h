// One app per user session. The first launch claims the session and listens
// for later launches; a later launch asks it to come forward and ends, before
// it builds a window or touches the companion.
#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class QLocalServer;

namespace vc::macos::platform {

class SingleInstance {
 public:
  enum class Claim {
    First,        // this process is the session's app
    HandedOver,   // another app runs and was asked to come forward
    Unreachable,  // another app holds the session but took no request
  };
  virtual ~SingleInstance() = default;
  virtual Claim claim() = 0;
  // In the session's app: runs each time a later launch asks it to come forward.
  virtual void setShowRequestHandler(std::function<void()> handler) = 0;
};

// Linux: an flock()ed file decides who is first (the kernel drops the lock
// with the process, so a crashed app leaves nothing that blocks the next);
// the first listens on a local socket beside it, owner-only, and a later
// launch sends it "show". Both live in the user's runtime folder.
class LocalSocketSingleInstance final : public SingleInstance {
 public:
  explicit LocalSocketSingleInstance(QString folder = defaultFolder(),
                                     std::chrono::milliseconds handOverLimit = std::chrono::seconds(5));
  ~LocalSocketSingleInstance() override;
  // $XDG_RUNTIME_DIR, or Qt's private per-user fallback.
  static QString defaultFolder();

  Claim claim() override;
  void setShowRequestHandler(std::function<void()> handler) override;

 private:
  enum class Lock { Taken, HeldElsewhere, Unavailable };
  Lock tryLock();
  bool sendShow() const;
  void listen();
  void serveConnection();

  QString m_folder;
  std::chrono::milliseconds m_handOverLimit;
  int m_lockFd = -1;
  std::unique_ptr<QLocalServer> m_server;
  std::function<void()> m_onShow;
};

}  // namespace vc::macos::platform
