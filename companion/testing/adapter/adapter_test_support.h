// Shared by the adapter tests: client records for fixtures, small waits and
// the base of the programs that run against a real daemon.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "companion/internal/adapter/errors.h"
#include "companion/internal/adapter/registry.h"
#include "companion/internal/config/config.h"

namespace vc::testing {
class Daemon;
enum class DaemonKind;
}  // namespace vc::testing

namespace vc::adapter::testing_support {

inline config::ClientConfig Record(const std::string& type, const std::string& host, int port,
                                   const std::string& username, const std::string& password) {
  config::ClientConfig c;
  c.id = "c1";
  c.label = "test";
  c.type = type;
  c.host_kind = "local";
  c.host = host;
  c.port = port;
  c.username = username;
  c.password = password;
  return c;
}

inline std::unique_ptr<Client> Open(const config::ClientConfig& c) {
  static std::unique_ptr<Registry> registry = NewRegistry();
  auto r = registry->Open(c);
  EXPECT_TRUE(r.ok()) << r.error().Text();
  return r.ok() ? std::move(r).value() : nullptr;
}

inline base::Context Ctx() { return base::Context::Background(); }

// Polls cond for up to 15 s (the daemons apply some changes asynchronously).
inline bool Eventually(const std::function<bool()>& cond) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < until) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return cond();
}

inline const TorrentSummary* Find(const std::vector<TorrentSummary>& list, const std::string& hash) {
  for (const auto& t : list)
    if (t.hash == hash) return &t;
  return nullptr;
}

// One real daemon on loopback shared by all cases of a program (defined in
// daemon_test_support.cpp, which only the daemon programs link). A program's
// SetUpTestSuite calls StartDaemon with its kind.
class RealDaemonTest : public ::testing::Test {
 protected:
  static void StartDaemon(vc::testing::DaemonKind kind);
  static void TearDownTestSuite();
  void SetUp() override;

  // The client's torrents; a failed listing fails the case and gives none.
  static std::vector<TorrentSummary> List(Client& c);

  static vc::testing::Daemon* daemon_;
};

}  // namespace vc::adapter::testing_support
