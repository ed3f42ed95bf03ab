// What the companion announces on the presence link, and which endings of a
// session revoke the pairing.
#include "companion/internal/runtime/presence/presence_frames.h"

#include <gtest/gtest.h>

#include "companion/internal/base/websocket/websocket_client.h"
#include "companion/internal/protocol/kinds.h"
#include "companion/internal/runtime/presence/presence_install.h"
#include "companion/testing/runtime/test_support.h"

namespace vc::runtime {
namespace {

using base::Json;

// A value counts by presence, not by truth: 0 and an empty object are kept, while false, null, a
// blank text and an empty list drop their key. The expected order is by byte value, so "Zeta"
// comes before "api" because upper-case letters sort first.
TEST(PresenceFrames, CapabilityKeysKeepPresentValuesOnly) {
  Json caps = {{"supports_labels", false}, {"api", "qbittorrent_webui_v2"}, {"max_active_downloads", 0},
               {"path_hints", Json::array()}, {"blank", "  "}, {"none", nullptr}, {"labels", true},
               {"Zeta", Json::array({1})}, {"limits", Json::object()}};
  EXPECT_EQ(CapabilityKeys(caps),
            (std::vector<std::string>{"Zeta", "api", "labels", "limits", "max_active_downloads"}));
  EXPECT_TRUE(CapabilityKeys(Json::object()).empty());
  // A default Json is null rather than an object, and a client whose capabilities were never
  // filled in must still give an empty list.
  EXPECT_TRUE(CapabilityKeys(Json()).empty());
}

TEST(PresenceFrames, ClientsAreTrimmedAndBlankHostsAreLoopback) {
  config::Config cfg;
  config::ClientConfig a;
  a.id = "a";
  a.label = "A";
  a.type = "qbittorrent";
  a.host_kind = "local";
  a.host = "  ";
  a.port = 8080;
  a.auth_state = " ok ";
  a.last_error = "  ";
  // b copies a at this point, so it inherits " ok " and the other fields. Only the id, host, error
  // and last success differ, and the two entries show the blank and the padded form of the same
  // fields.
  config::ClientConfig b = a;
  b.id = "b";
  b.host = " nas.local ";
  b.last_error = " refused ";
  b.last_ok_at = base::Instant::FromUnixMilli(42);
  cfg.clients = {a, b};
  auto clients = PresenceClientsFromConfig(cfg);
  ASSERT_EQ(clients.size(), 2u);
  EXPECT_EQ(clients[0].host, "127.0.0.1");
  EXPECT_EQ(clients[0].auth_state, "ok");
  EXPECT_EQ(clients[0].last_error, "");
  // A client that never succeeded has no time at all instead of 0, so the field can stay out of
  // the announcement.
  EXPECT_FALSE(clients[0].last_ok_at.has_value());
  EXPECT_EQ(clients[1].host, "nas.local");
  EXPECT_EQ(clients[1].last_error, "refused");
  EXPECT_EQ(clients[1].last_ok_at, 42);
}

TEST(PresenceFrames, UpdateFlagsFollowTheLocalNetworkAndCapabilities) {
  config::Config cfg;
  cfg.identity.display_name = "Den";
  LocalNetworkSnapshot none;
  LocalNetworkSnapshot one;
  // One candidate address is enough to turn both flags on, even though the capability list passed
  // with it is the same as before.
  one.candidates.push_back({"192.168.1.20", 5000, "ipv4"});
  auto standard = protocol::Capabilities();

  auto u = MakePresenceUpdate("cmp_1", cfg, none, standard, 99);
  EXPECT_EQ(u.device_id, "cmp_1");
  EXPECT_EQ(u.display_name, "Den");
  EXPECT_TRUE(u.online);
  EXPECT_EQ(u.direct_capable, false);  // the standard list names no direct transport
  EXPECT_EQ(u.local_reach, false);
  EXPECT_EQ(u.last_seen_at, 99);
  EXPECT_FALSE(u.relay_active.has_value());
  auto encoded = protocol::EncodeBody(u);
  ASSERT_TRUE(encoded.ok());
  // False and unset are encoded differently: direct_capable is known and goes out as false, while
  // relay_active was never set and its key must be missing.
  EXPECT_NE(encoded->find("\"direct_capable\":false"), std::string::npos);
  EXPECT_EQ(encoded->find("relay_active"), std::string::npos);

  u = MakePresenceUpdate("cmp_1", cfg, one, standard, 99);
  EXPECT_EQ(u.direct_capable, true);
  EXPECT_EQ(u.local_reach, true);
  // The reverse case has no local address but a capability naming a direct transport. That makes
  // the companion direct capable but not locally reachable, and the upper-case ICE must not hide
  // the match.
  u = MakePresenceUpdate("cmp_1", cfg, none, {"transport.ICE.v1"}, 99);
  EXPECT_EQ(u.direct_capable, true);
  EXPECT_EQ(u.local_reach, false);
}

TEST(PresenceFrames, ResetReasonsFromCloses) {
  // The close is wrapped in an outer read error, as a session would return it, so the classifier
  // has to search the chain rather than look at the top error alone.
  auto closed = [](int code, std::string reason) {
    return base::Error::Wrap("read presence", base::Error::Coded("closed", base::WsCloseInfo{code, reason}));
  };
  // Code and reason count together for 4000: "Device REVOKED" matches whatever its case,
  // "maintenance" does not, and "revoked" under 4001 or 1000 means nothing. A 4401 resets even
  // with an empty reason. Text that merely mentions both words carries no close information and is
  // not a match.
  struct Case {
    base::Error err;
    std::optional<std::string> want;
  } cases[] = {
      {closed(4000, "Device REVOKED"), "companion was revoked from another device"},
      {closed(4000, "maintenance"), std::nullopt},
      {closed(4401, ""), "backend authorisation rejected this companion session"},
      {closed(4001, "revoked"), std::nullopt},
      {closed(1000, "revoked"), std::nullopt},
      {base::Error::New("revoked 4000"), std::nullopt},
      {UnauthorizedPresenceDial(base::Error::New("websocket upgrade refused with HTTP status 401")),
       "backend authorisation rejected this companion session"},
  };
  for (const Case& c : cases) EXPECT_EQ(ClassifyPresenceResetReason(c.err), c.want) << c.err.Text();
}

// However the client list grows, a session can still say hello: a save
// that would make the announcement outgrow a frame is refused.
TEST(PresenceFrames, ClientSavesStopBeforeTheHelloOutgrowsAFrame) {
  testing::TempDir dir;
  Options o = testing::TestOptions(dir.path());
  // This must come before the options are moved into the app, since it supplies the announce check
  // that the saves below run into.
  InstallPresence(o.extensions);
  auto app = testing::MustNew(std::move(o));
  testing::Seed(*app, [](config::Config&) {});
  Error refused;
  int saved = 0;
  // The counter also advances after the refused attempt, so it ends one above the number of
  // accepted clients. If the attempt with index 99 is refused, saved is 100 and 99 clients are
  // stored.
  for (; saved < 300 && !refused; ++saved) {
    auto c = testing::QbtClient("client-" + std::to_string(saved), std::string(2000, 'L') + std::to_string(saved));
    auto r = app->SaveClient(Context::Background(), c);
    if (!r.ok()) refused = r.error();
  }
  ASSERT_TRUE(refused) << "300 clients with long labels were all accepted";
  EXPECT_NE(refused.Text().find("remove a client or shorten its label"), std::string::npos) << refused.Text();
  const config::Config stored = testing::Stored(*app);
  EXPECT_EQ(static_cast<int>(stored.clients.size()), saved - 1);
  // The stored list is the largest one that was accepted, so building the real hello from it tests
  // the limit at its edge.
  auto hello = protocol::MakeFrame(protocol::kPresenceHello,
                                   MakePresenceHello(stored, app->CurrentLocalNetwork(), protocol::Capabilities()));
  ASSERT_TRUE(hello.ok());
  EXPECT_TRUE(protocol::EncodeFrame(*hello).ok());
  // Renaming an existing client to a shorter label is still fine.
  auto shorter = testing::QbtClient("client-0", "Short");
  // The list is as full as it may get here, yet a save that replaces a client with a smaller one
  // passes, because the result is what has to fit.
  EXPECT_TRUE(app->SaveClient(Context::Background(), shorter).ok());
}

// What an announcement leaves out when the whole would outgrow a frame:
// each road that once made a hello too large for any frame.
TEST(PresenceFrames, AnnouncementsLeaveOutTheLeastImportantFieldsToFit) {
  // Each client carries one capability and a chosen error text, so a missing key in the sent body
  // can only come from the fitting.
  auto client = [](int i, std::string last_error) {
    config::ClientConfig c = testing::QbtClient("c" + std::to_string(i), "Client " + std::to_string(i));
    c.capabilities = {{"api", "qbittorrent_webui_v2"}};
    c.last_error = std::move(last_error);
    return c;
  };
  // Fields go in stages, and each stage applies to all clients. Five errors of 64 KiB are 320 KiB,
  // and dropping errors alone cures that, so capabilities stay. A 300 KiB name is not helped by
  // losing errors or capabilities, so both are gone by the time it is cut to 256 characters. One
  // huge error also costs the second client its short "refused".
  struct Case {
    const char* road;
    std::string display_name;
    std::vector<config::ClientConfig> clients;
    size_t want_name_chars;
    bool errors_kept, capabilities_kept;
  } cases[] = {
      {"small", "Den", {client(0, "refused")}, 3, true, true},
      {"long display name", std::string(300 * 1024, 'n'), {client(0, "refused")}, 256, false, false},
      {"five long errors", "Den",
       {client(0, std::string(64 * 1024, 'e')), client(1, std::string(64 * 1024, 'e')),
        client(2, std::string(64 * 1024, 'e')), client(3, std::string(64 * 1024, 'e')),
        client(4, std::string(64 * 1024, 'e'))},
       3, false, true},
      {"one huge error", "Den", {client(0, std::string(300 * 1024, 'e')), client(1, "refused")}, 3, false, true},
  };
  for (const Case& c : cases) {
    config::Config cfg;
    cfg.identity.companion_id = "cmp_1";
    cfg.identity.display_name = c.display_name;
    cfg.clients = c.clients;
    // Hello and update are built from the same configuration and held to the same expectations, so
    // a fitting rule applied to only one of them would show here.
    for (const auto& [kind, body] :
         {std::pair{protocol::kPresenceHello, protocol::EncodeBody(MakePresenceHello(cfg, {}, protocol::Capabilities()))},
          std::pair{protocol::kPresenceUpdate,
                    protocol::EncodeBody(MakePresenceUpdate("cmp_1", cfg, {}, protocol::Capabilities(), 1))}}) {
      ASSERT_TRUE(body.ok());
      auto frame = protocol::EncodeFrame(protocol::MakeFrameWithBody(kind, *body));
      ASSERT_TRUE(frame.ok()) << c.road << " " << kind << ": " << frame.error().Text();
      Json sent = Json::parse(*body);
      EXPECT_EQ(sent["display_name"].get<std::string>().size(), c.want_name_chars) << c.road << " " << kind;
      // No client may be dropped in these cases, since leaving out fields already makes room.
      ASSERT_EQ(sent["clients"].size(), c.clients.size()) << c.road << " " << kind;
      for (const Json& pc : sent["clients"]) {
        EXPECT_EQ(pc.contains("last_error"), c.errors_kept) << c.road << " " << kind;
        EXPECT_EQ(pc.contains("capabilities"), c.capabilities_kept) << c.road << " " << kind;
      }
    }
  }

  // Clients that cannot all fit even bare: the first ones are announced.
  config::Config crowded;
  // The labels alone come to 400,000 bytes and are never shortened, so the only way left to fit is
  // to drop whole clients from the end.
  for (int i = 0; i < 200; ++i) crowded.clients.push_back(testing::QbtClient("c" + std::to_string(i), std::string(2000, 'L')));
  auto hello = MakePresenceHello(crowded, {}, protocol::Capabilities());
  auto frame = protocol::MakeFrame(protocol::kPresenceHello, hello);
  ASSERT_TRUE(frame.ok());
  EXPECT_TRUE(protocol::EncodeFrame(*frame).ok());
  ASSERT_FALSE(hello.clients.empty());
  EXPECT_LT(hello.clients.size(), crowded.clients.size());
  EXPECT_EQ(hello.clients.front().id, "c0");
  // A bare client with its 2000-character label takes less than 3000 bytes. If more room than that
  // were left in the frame, one more client would have fitted.
  EXPECT_GT(protocol::EncodeFrame(*frame)->size(), protocol::kMaxFrameBytes - 3000) << "no more left out than needed";
}

}  // namespace
}  // namespace vc::runtime
