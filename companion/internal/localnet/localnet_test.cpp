/*
 * Checks the path from interface addresses to a snapshot: which addresses are kept, how they are
 * ordered, and what their JSON shows. Most cases build a snapshot by hand from CIDR texts through
 * Nets and AppendAddrs, so they do not depend on the machine. The last test asks the system for
 * its real interfaces and therefore checks only rules that hold for whatever it finds.
 */
#include <gtest/gtest.h>

#include "companion/internal/localnet/addresses.h"
#include "companion/internal/localnet/provider.h"
#include "companion/internal/localnet/snapshot.h"

namespace vc::localnet {
namespace {

// A text that fails to parse is reported and left out, so the test goes on with a shorter list
// instead of reading an empty optional.
std::vector<IpNet> Nets(std::initializer_list<const char*> cidrs) {
  std::vector<IpNet> out;
  for (const char* c : cidrs) {
    auto n = ParseIpNet(c);
    EXPECT_TRUE(n.has_value()) << c;
    if (n) out.push_back(*n);
  }
  return out;
}

TEST(AppendAddrs, KeepsOnlyPrivateAddresses) {
  struct Case {
    const char* cidr;
    const char* family;  // nullptr: skipped
    const char* text;
  };
  // The table includes the neighbours of the 172.16/12 range, 172.15 and 172.32, to pin both of
  // its ends. The mapped entry expects its /120 to come out as an IPv4 /24.
  for (const Case& c : {
           Case{"10.1.2.3/8", "ipv4", "10.1.2.3/8"},
           Case{"172.16.0.9/12", "ipv4", "172.16.0.9/12"},
           Case{"172.31.255.1/16", "ipv4", "172.31.255.1/16"},
           Case{"192.168.1.20/24", "ipv4", "192.168.1.20/24"},
           Case{"::ffff:192.168.7.7/120", "ipv4", "192.168.7.7/24"},
           Case{"fd12:3456::1/64", "ipv6", "fd12:3456::1/64"},
           Case{"fc00::2/7", "ipv6", "fc00::2/7"},
           Case{"172.32.0.1/16", nullptr, nullptr},
           Case{"172.15.0.1/16", nullptr, nullptr},
           Case{"8.8.8.8/32", nullptr, nullptr},
           Case{"127.0.0.1/8", nullptr, nullptr},
           Case{"169.254.10.1/16", nullptr, nullptr},
           Case{"224.0.0.1/4", nullptr, nullptr},
           Case{"255.255.255.255/32", nullptr, nullptr},
           Case{"0.0.0.0/0", nullptr, nullptr},
           Case{"fe80::1/64", nullptr, nullptr},
           Case{"ff02::1/16", nullptr, nullptr},
           Case{"::1/128", nullptr, nullptr},
           Case{"::/0", nullptr, nullptr},
           Case{"2001:db8::1/64", nullptr, nullptr},
       }) {
    // A fresh snapshot for each case, since AppendAddrs adds to what is there and the size checks
    // below expect a single address.
    Snapshot s;
    AppendAddrs(s, "eth0", Nets({c.cidr}), 50000);
    if (!c.family) {
      EXPECT_TRUE(s.interfaces.empty()) << c.cidr;
      EXPECT_TRUE(s.candidates.empty()) << c.cidr;
      continue;
    }
    // ASSERT rather than EXPECT, because the lines below index the first element.
    ASSERT_EQ(s.interfaces.size(), 1u) << c.cidr;
    EXPECT_EQ(s.interfaces[0].family, c.family);
    EXPECT_EQ(s.interfaces[0].cidr, c.text);
    EXPECT_EQ(s.interfaces[0].name, "eth0");
    if (std::string(c.family) == "ipv4") {
      ASSERT_EQ(s.candidates.size(), 1u) << c.cidr;
      EXPECT_EQ(s.candidates[0], (protocol::LocalCandidate{s.interfaces[0].host, 50000, "ipv4"}));
    } else {
      EXPECT_TRUE(s.candidates.empty()) << "IPv6 never becomes a candidate: " << c.cidr;
    }
  }
}

TEST(AppendAddrs, OffersAnAddressOnTwoInterfacesOnceAndNoneWithoutAPort) {
  Snapshot s;
  AppendAddrs(s, "eth0", Nets({"192.168.1.20/24"}), 50000);
  AppendAddrs(s, "wlan0", Nets({"192.168.1.20/24", "10.0.0.5/8"}), 50000);
  EXPECT_EQ(s.interfaces.size(), 3u);
  EXPECT_EQ(s.candidates.size(), 2u);

  Snapshot no_port;
  AppendAddrs(no_port, "eth0", Nets({"192.168.1.20/24"}), 0);
  EXPECT_EQ(no_port.interfaces.size(), 1u);
  EXPECT_TRUE(no_port.candidates.empty());
}

TEST(SortSnapshot, OrdersTextsByteByByte) {
  Snapshot s;
  // The addresses go in out of order, by interface name as well as by host, so the result depends
  // on the sort.
  AppendAddrs(s, "wlan0", Nets({"192.168.1.9/24", "fd00::1/64"}), 1);
  AppendAddrs(s, "eth0", Nets({"192.168.1.10/24", "10.0.0.1/8"}), 1);
  SortSnapshot(s);
  std::vector<std::string> interfaces, candidates;
  for (const auto& i : s.interfaces) interfaces.push_back(i.name + " " + i.family + " " + i.host);
  for (const auto& c : s.candidates) candidates.push_back(c.host);
  EXPECT_EQ(interfaces, (std::vector<std::string>{"eth0 ipv4 10.0.0.1", "eth0 ipv4 192.168.1.10",
                                                  "wlan0 ipv4 192.168.1.9", "wlan0 ipv6 fd00::1"}));
  EXPECT_EQ(candidates, (std::vector<std::string>{"10.0.0.1", "192.168.1.10", "192.168.1.9"}));
}

TEST(SnapshotJson, LeavesOutEmptyFieldsAndNeverShowsTheNonce) {
  Snapshot empty;
  // The refresh time is the one field written even when unset, as the year 1.
  EXPECT_EQ(base::WriteJson(ToJson(empty)), R"({"last_refreshed_at":"0001-01-01T00:00:00Z"})");

  Snapshot s;
  s.listen_port = 50000;
  // Set so that its absence from the exact text expected below shows that the writer leaves it
  // out.
  s.lan_nonce = std::string(64, 'a');
  AppendAddrs(s, "eth0", Nets({"192.168.1.20/24"}), 50000);
  s.last_refreshed_at = base::Instant::FromUnixMilli(1700000000123);
  s.last_error = "boom";
  EXPECT_EQ(base::WriteJson(ToJson(s)),
            R"({"listen_port":50000,"candidates":[{"host":"192.168.1.20","port":50000,"family":"ipv4"}],)"
            R"("interfaces":[{"name":"eth0","host":"192.168.1.20","cidr":"192.168.1.20/24","family":"ipv4"}],)"
            R"("last_refreshed_at":"2023-11-14T22:13:20.123Z","last_error":"boom"})");
}

TEST(ProbePort, ReadsThePortOfAListenAddress) {
  struct Case {
    const char* address;
    std::int64_t port;
  };
  // Surrounding spaces are ignored and a bracketed IPv6 host is accepted. A missing, empty or
  // non-numeric port gives 0, as does a host with stray colons; AppendAddrs takes 0 to mean no
  // candidates.
  for (const Case& c : {Case{"0.0.0.0:50000", 50000}, Case{" 192.168.1.2:80 ", 80}, Case{"[::]:443", 443},
                        Case{"", 0}, Case{"   ", 0}, Case{"50000", 0}, Case{"0.0.0.0:http", 0},
                        Case{"0.0.0.0:", 0}, Case{"a:b:c", 0}}) {
    EXPECT_EQ(ProbePort(c.address), c.port) << c.address;
  }
}

TEST(SystemProvider, ListsOnlyPrivateAddressesWithThePortAndTime) {
  base::Instant fixed = base::Instant::FromUnixMilli(1700000000000);
  // The injected clock returns a fixed instant, so the refresh time can be compared exactly.
  SystemProvider provider([&] { return fixed; });
  auto snap = provider.Snapshot(50000, "nonce");
  ASSERT_TRUE(snap.ok()) << snap.error().Text();
  EXPECT_EQ(snap->listen_port, 50000);
  EXPECT_EQ(snap->lan_nonce, "nonce");
  EXPECT_EQ(snap->last_refreshed_at, fixed);
  // Both loops may run zero times on a machine without private addresses, and the test still
  // passes.
  for (const auto& i : snap->interfaces) {
    EXPECT_NE(i.name, "lo");
    EXPECT_TRUE(i.family == "ipv4" || i.family == "ipv6");
  }
  for (const auto& c : snap->candidates) {
    EXPECT_EQ(c.port, 50000);
    EXPECT_EQ(c.family, "ipv4");
  }
  // Sorting a copy must change nothing, which shows that the provider returned its lists already
  // sorted.
  Snapshot sorted = *snap;
  SortSnapshot(sorted);
  EXPECT_EQ(sorted, *snap);
}

}  // namespace
}  // namespace vc::localnet
