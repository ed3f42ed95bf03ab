// The access rules on their own: which peers a LAN-wide listener serves, which
// listen addresses count as loopback-only, and how Host values are read.
#include <gtest/gtest.h>

#include "companion/internal/local/access_policy.h"

namespace vc::local {
namespace {

TEST(AccessPolicy, PeersFromLoopbackAndPrivateRangesOnly) {
  const struct {
    const char* ip;
    bool local;
  } cases[] = {
      {"127.0.0.1", true},
      {"127.9.9.9", true},
      {"::1", true},
      {"10.1.2.3", true},
      {"172.16.0.1", true},
      {"172.31.255.255", true},
      {"172.32.0.1", false},
      {"172.15.255.255", false},
      {"192.168.1.20", true},
      {"192.169.0.1", false},
      {"169.254.3.4", true},
      {"100.64.0.1", true},
      {"100.127.255.255", true},
      {"100.128.0.1", false},
      {"100.63.255.255", false},
      {"fd12:3456::1", true},
      {"fc00::1", true},
      {"fe80::1%eth0", true},
      {"febf::1", true},
      {"fec0::1", false},
      {"2001:db8::1", false},
      {"::ffff:192.168.0.9", true},
      {"::ffff:8.8.8.8", false},
      {"8.8.8.8", false},
      {"0.0.0.0", false},
      {"", false},
      {"not an ip", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsLocalPeerAddress(c.ip), c.local) << c.ip;

  // This listener is not loopback-only, so the peer rule applies. The head carries neither Host
  // nor Origin, which leaves the peer address alone to decide.
  AccessPolicy lan("0.0.0.0:46901", {}, {});
  RequestHead head{.method = "GET", .target = "/healthz", .peer_address = "203.0.113.7"};
  auto refusal = lan.Check(head);
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->status, 403);
  EXPECT_EQ(refusal->body, "address not allowed\n");
  // Only the peer changes, so passing here also shows that a missing Host or Origin is no ground
  // for refusal.
  head.peer_address = "192.168.1.5";
  EXPECT_FALSE(lan.Check(head));
  // A loopback-only listener never sees outside peers; it does not ask.
  AccessPolicy loop("127.0.0.1:46901", {}, {});
  head.peer_address = "203.0.113.7";
  EXPECT_FALSE(loop.Check(head));
}

TEST(AccessPolicy, LoopbackListenAddresses) {
  for (const char* a :
       {"127.0.0.1:46901", "127.0.0.2:1", "[::1]:46901", "localhost:46901", "LOCALHOST.:1", "admin.localhost:1"})
    EXPECT_TRUE(IsLoopbackListenAddress(a)) << a;
  // An empty host listens on every interface, and text that is no valid address also counts as not
  // loopback-only, which keeps the peer rule switched on.
  for (const char* a : {"0.0.0.0:46901", ":46901", "[::]:46901", "192.168.1.2:46901", "nas:46901", "garbage"})
    EXPECT_FALSE(IsLoopbackListenAddress(a)) << a;
}

TEST(AccessPolicy, HostHeaderNames) {
  EXPECT_EQ(HostHeaderName("Example.COM.:8080"), "example.com");
  EXPECT_EQ(HostHeaderName("[::1]:46901"), "::1");
  // The zone stays percent-encoded as sent; only the letter case changes.
  EXPECT_EQ(HostHeaderName("[FE80::1%25eth0]"), "fe80::1%25eth0");
  EXPECT_EQ(HostHeaderName("localhost"), "localhost");
  // IPv6 needs brackets, since its colons would blur with the port's; the brackets must close,
  // hold an IP literal and be followed by nothing but a port.
  EXPECT_FALSE(HostHeaderName("::1"));
  EXPECT_FALSE(HostHeaderName("[::1"));
  EXPECT_FALSE(HostHeaderName("[example.com]:80"));
  EXPECT_FALSE(HostHeaderName("[::1]x"));
}

TEST(AccessPolicy, MachineNamesIncludeTheShortAndLocalForms) {
  auto names = MachineHostNames();
  ASSERT_FALSE(names.empty());
  const std::string& full = names.front();
  // Without a dot, find gives npos and substr keeps the whole name, so the short form then equals
  // the full one.
  std::string short_name = full.substr(0, full.find('.'));
  EXPECT_NE(std::find(names.begin(), names.end(), short_name), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), short_name + ".local"), names.end());
}

}  // namespace
}  // namespace vc::local
