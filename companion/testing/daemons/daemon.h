// Real torrent daemons for tests: qBittorrent (qbittorrent-nox), Transmission
// (transmission-daemon) and Deluge (deluged + deluge-web), each started
// headless on 127.0.0.1 with free ports in a fresh folder whose configuration
// is written before the first start: a known login; DHT, PEX, LSD, UPnP and
// NAT-PMP off; peer ports on loopback; login lockouts raised where the daemon
// has them (Transmission's fixed limit of 100 failed logins remains).
//
//   auto d = vc::testing::Daemon::Start(vc::testing::DaemonKind::kTransmission);
//   ASSERT_TRUE(d.ok()) << d.error().Text();
//   ... connect to (*d)->host(), (*d)->port() with (*d)->username(), (*d)->password() ...
//   (*d)->Stop();  // also done by the destructor
//
// Processes are stopped by their id (SIGTERM, then SIGKILL after 10 s), and
// die with the thread that started them if the test program crashes, so
// start a daemon from the test's main thread (SetUpTestSuite, main).
// Only magnet links with made-up hashes and MakeTestTorrent files should be
// added: nothing then ever contacts a swarm.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "companion/internal/base/error.h"

namespace vc::testing {

enum class DaemonKind { kQBittorrent, kTransmission, kDeluge };

struct DaemonOptions {
  std::string username = "vcadmin";  // Deluge's web interface has no user name
  std::string password = "test pw 1";
  // Deluge: enable the Label plugin.
  bool deluge_label_plugin = true;
  // Deluge: attach the web interface to its daemon at start (otherwise the
  // first client to log in attaches it).
  bool deluge_attach_at_start = false;
};

class Daemon {
 public:
  static base::Result<std::unique_ptr<Daemon>> Start(DaemonKind kind, DaemonOptions options = {});
  ~Daemon();
  Daemon(const Daemon&) = delete;
  Daemon& operator=(const Daemon&) = delete;

  DaemonKind kind() const { return kind_; }
  // Where clients connect: the web UI (qBittorrent), the RPC (Transmission)
  // or the web interface (Deluge).
  std::string host() const { return "127.0.0.1"; }
  int port() const { return port_; }
  const std::string& username() const { return options_.username; }
  const std::string& password() const { return options_.password; }
  // The daemon's default download folder.
  std::string download_dir() const { return root_ + "/dl"; }
  // The folder holding its configuration, logs and downloads (removed by the destructor).
  const std::string& root_dir() const { return root_; }

  bool running() const { return !pids_.empty(); }
  // The daemon's processes, in start order (empty when stopped).
  const std::vector<int>& pids() const { return pids_; }
  // Stops every process of the daemon and waits for them.
  base::Error Stop();
  // Stops and starts again on the same folder and ports.
  base::Error Restart();

  // The last lines of the daemon's own logs (for failure messages).
  std::string LogTail() const;

 private:
  Daemon(DaemonKind kind, DaemonOptions options, std::string root);
  base::Error WriteConfig();
  base::Error Launch();

  DaemonKind kind_;
  DaemonOptions options_;
  std::string root_;
  int port_ = 0;
  int peer_port_ = 0;
  int deluge_daemon_port_ = 0;
  std::vector<int> pids_;  // in start order
};

// A small private torrent without trackers.
struct TestTorrent {
  std::string name;       // file name inside the torrent
  std::string content;    // the file's bytes
  std::string data;       // the .torrent file's bytes
  std::string info_hash;  // 40 lower-case hex digits
};
TestTorrent MakeTestTorrent(const std::string& name);

// A magnet link with a made-up info hash derived from seed (no trackers).
std::string FakeMagnet(const std::string& seed, std::string* info_hash = nullptr);

}  // namespace vc::testing
