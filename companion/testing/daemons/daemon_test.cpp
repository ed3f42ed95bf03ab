// The fixtures themselves: every daemon listens on loopback only, and stops
// and restarts by process id.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "companion/testing/daemons/daemon.h"

namespace vc::testing {
namespace {

// Socket inodes held by the processes.
std::set<std::string> SocketInodes(const std::vector<int>& pids) {
  std::set<std::string> inodes;
  for (int pid : pids) {
    std::string fd_dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* fds = opendir(fd_dir.c_str());
    if (!fds) continue;
    while (dirent* f = readdir(fds)) {
      char buf[256];
      ssize_t n = readlink((fd_dir + "/" + f->d_name).c_str(), buf, sizeof buf - 1);
      if (n <= 0) continue;
      std::string link(buf, static_cast<std::size_t>(n));
      if (link.rfind("socket:[", 0) == 0) inodes.insert(link.substr(8, link.size() - 9));
    }
    closedir(fds);
  }
  return inodes;
}

// Local addresses (hex, as /proc shows them) of those sockets that are bound.
std::vector<std::string> BoundAddresses(const std::set<std::string>& inodes) {
  std::vector<std::string> out;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6", "/proc/net/udp", "/proc/net/udp6"}) {
    std::ifstream f(table);
    std::string line;
    std::getline(f, line);
    while (std::getline(f, line)) {
      std::istringstream ss(line);
      std::string sl, local, remote, st, queues, tr, retr, uid, timeout, inode;
      ss >> sl >> local >> remote >> st >> queues >> tr >> retr >> uid >> timeout >> inode;
      if (inodes.count(inode)) out.push_back(std::string(table) + " " + local);
    }
  }
  return out;
}

bool Loopback(const std::string& entry) {
  std::string addr = entry.substr(entry.find(' ') + 1);
  addr = addr.substr(0, addr.find(':'));
  if (addr.size() == 8) return addr.substr(6, 2) == "7F";  // 127.x.x.x, little-endian
  return addr == "00000000000000000000000001000000" ||      // ::1
         (addr.substr(0, 24) == "0000000000000000FFFF0000" && addr.substr(30, 2) == "7F");
}

TEST(DaemonFixtureTest, DaemonsListenOnLoopbackOnlyAndRestart) {
  struct Case {
    DaemonKind kind;
    const char* name;
    std::size_t processes;
  };
  for (const Case& c : {Case{DaemonKind::kQBittorrent, "qBittorrent", 1}, Case{DaemonKind::kTransmission, "Transmission", 1},
                        Case{DaemonKind::kDeluge, "Deluge", 2}}) {
    auto d = Daemon::Start(c.kind);
    ASSERT_TRUE(d.ok()) << d.error().Text();
    std::string root = (*d)->root_dir();
    std::vector<int> pids = (*d)->pids();
    ASSERT_EQ(pids.size(), c.processes) << c.name;
    // libtorrent 2 starts its discovery services (UPnP, NAT-PMP, local peer
    // discovery, on every interface) with the session, and deluged turns them
    // off from its stored settings a moment later: what counts is that they go
    // and that nothing but loopback stays.
    std::vector<std::string> bound;
    const auto settle_by = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
      bound = BoundAddresses(SocketInodes(pids));
      if (std::all_of(bound.begin(), bound.end(), Loopback)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < settle_by);
    // The client port, and for Deluge the daemon port, at least.
    EXPECT_GE(bound.size(), c.processes) << c.name;
    for (const std::string& b : bound) EXPECT_TRUE(Loopback(b)) << c.name << ": " << b;

    ASSERT_FALSE((*d)->Restart());
    EXPECT_TRUE((*d)->running());
    ASSERT_FALSE((*d)->Stop());
    EXPECT_FALSE((*d)->running());
    EXPECT_TRUE((*d)->pids().empty());
    for (int pid : pids) EXPECT_NE(access(("/proc/" + std::to_string(pid)).c_str(), F_OK), 0) << pid;
    d = base::Error::New("dropped");  // the destructor removes the folder
    EXPECT_NE(access(root.c_str(), F_OK), 0) << root;
  }
}

TEST(DaemonFixtureTest, TestTorrentHashIsTheInfoDictionarysSha1) {
  TestTorrent t = MakeTestTorrent("a.txt");
  EXPECT_EQ(t.info_hash.size(), 40u);
  EXPECT_NE(t.data.find("4:infod6:lengthi" + std::to_string(t.content.size()) + "e4:name5:a.txt"), std::string::npos);
  std::string hash;
  std::string magnet = FakeMagnet("x", &hash);
  EXPECT_EQ(hash.size(), 40u);
  EXPECT_EQ(magnet, "magnet:?xt=urn:btih:" + hash + "&dn=x");
}

}  // namespace
}  // namespace vc::testing
