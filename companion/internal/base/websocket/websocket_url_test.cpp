/*
 * Runs ParseWsUrl over two tables: one pins each field of addresses it accepts, the other lists
 * addresses that must give an error.
 */
#include "companion/internal/base/websocket/websocket_url.h"

#include <gtest/gtest.h>

namespace vc::base {
namespace {

TEST(ParseWsUrl, SplitsTheAddress) {
  struct Case {
    std::string url;
    bool tls;
    std::string host, port, host_header, target;
  };
  // The rows show that a fragment is dropped, the scheme ignores case, an empty path becomes "/"
  // even before a query, brackets leave host but stay in host_header, and a space is escaped as
  // %20.
  for (const Case& c : {
           Case{"wss://api.velmarin.example/v1/presence/ws", true, "api.velmarin.example", "443",
                "api.velmarin.example", "/v1/presence/ws"},
           Case{"ws://127.0.0.1:8080/v1/presence/ws?a=b#frag", false, "127.0.0.1", "8080", "127.0.0.1:8080",
                "/v1/presence/ws?a=b"},
           Case{"WS://host", false, "host", "80", "host", "/"},
           Case{"ws://host?x=1", false, "host", "80", "host", "/?x=1"},
           Case{"wss://[::1]:9443/p", true, "::1", "9443", "[::1]:9443", "/p"},
           Case{"ws://host/a b", false, "host", "80", "host", "/a%20b"},
       }) {
    auto u = ParseWsUrl(c.url);
    ASSERT_TRUE(u.ok()) << c.url << ": " << u.error().Text();
    EXPECT_EQ(u->tls, c.tls) << c.url;
    EXPECT_EQ(u->host, c.host) << c.url;
    EXPECT_EQ(u->port, c.port) << c.url;
    EXPECT_EQ(u->host_header, c.host_header) << c.url;
    EXPECT_EQ(u->target, c.target) << c.url;
  }
}

TEST(ParseWsUrl, RefusesWhatCannotBeDialled) {
  // Port 99999 is above 65535, and the raw CR LF in the last address would otherwise add a line to
  // the upgrade request.
  for (std::string url : {"", "host/path", "https://host/", "ws://", "ws://:80/", "ws://u:p@host/", "ws://host:99999/",
                          "ws://host:8a/", "ws://[::1/", "ws://[::1]x/", "ws://host/a\r\nX: y"}) {
    EXPECT_FALSE(ParseWsUrl(url).ok()) << url;
  }
}

}  // namespace
}  // namespace vc::base
