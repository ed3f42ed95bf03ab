// The contract's shared pieces and the adapters' mappings, without a network.
#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "companion/internal/adapter/common.h"
#include "companion/internal/adapter/deluge_mapping.h"
#include "companion/internal/adapter/qbittorrent_mapping.h"
#include "companion/internal/adapter/reply_json.h"
#include "companion/internal/adapter/torrent_count_watch.h"
#include "companion/internal/adapter/transmission_mapping.h"
#include "companion/internal/base/instant.h"
#include "companion/internal/base/text.h"
#include "companion/testing/adapter/adapter_test_support.h"

namespace vc::adapter {
namespace {

using nlohmann::json;
using testing_support::Record;

// Serves as a non-null argument for Register. Its error would surface if something opened a client
// through it, which none of these tests do.
Factory Dummy() {
  return [](const config::ClientConfig&) -> base::Result<std::unique_ptr<Client>> {
    return base::Error::New("unused");
  };
}

TEST(RegistryTest, BuiltinsAndRegistrationRules) {
  auto r = NewRegistry();
  // Both lists are compared as exact sequences: Registered comes back in alphabetical order, while
  // SupportedTypes has an order of its own, so neither can stand in for the other.
  EXPECT_EQ(r->Registered(), (std::vector<ClientType>{"deluge", "qbittorrent", "transmission"}));
  EXPECT_EQ(SupportedTypes(), (std::vector<ClientType>{"qbittorrent", "transmission", "deluge"}));
  EXPECT_EQ(r->Register("qbittorrent", Dummy()).Text(), "factory for qbittorrent already registered");
  EXPECT_EQ(r->Register("rtorrent", Dummy()).Text(), "client type rtorrent is not supported by the core contract");
  EXPECT_EQ(r->Register("Deluge", Dummy()).Text(), "client type Deluge is not supported by the core contract");
  // rtorrent is also unsupported, yet the nil message is the one expected, so the null check has
  // to come before the check on the type. Swapping the two would change this text.
  EXPECT_EQ(r->Register("rtorrent", nullptr).Text(), "factory for rtorrent is nil");

  // A Registry built directly starts without the built-ins, so deluge registers here although the
  // one from NewRegistry would report a duplicate. An Error that tests false means success.
  Registry empty;
  EXPECT_FALSE(empty.Register("deluge", Dummy()));
  EXPECT_EQ(empty.Registered(), std::vector<ClientType>{"deluge"});
}

TEST(RegistryTest, OpenNeedsAFactoryButNoNetwork) {
  auto r = NewRegistry();
  auto unknown = r->Open(Record("utorrent", "127.0.0.1", 1, "", ""));
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().Text(), "no adapter is registered for utorrent");
  EXPECT_EQ(AuthStateForError(unknown.error()), "unknown");
  // The .invalid domain is reserved and never resolves, so a successful Open shows that building a
  // client makes no connection. An unreachable host has to show up on a later call instead.
  for (const char* type : {"qbittorrent", "transmission", "deluge"}) {
    auto c = r->Open(Record(type, "unreachable.invalid", 9, "", ""));
    ASSERT_TRUE(c.ok()) << type;
    EXPECT_EQ((*c)->Kind(), type);
    EXPECT_FALSE((*c)->Close());
  }
}

TEST(AdapterErrorTest, AuthStateAndHealth) {
  base::Error transport = base::Error::New("Post \"http://x/\": connection refused");
  base::Error unreachable = NewUnreachableError(transport);
  // Wrapping puts the typed error one level down, so AuthStateForError has to search the chain
  // rather than look at the outermost error.
  base::Error unauthorised = base::Error::Wrap("list", NewUnauthorisedError("qBittorrent session was rejected"));
  base::Error plain = base::Error::New("qBittorrent request failed with status 500: boom");

  EXPECT_EQ(unreachable.Text(), transport.Text());
  EXPECT_FALSE(unreachable.Is(transport));  // the cause stays out of the chain
  EXPECT_EQ(AuthStateForError(base::Error()), "unknown");
  EXPECT_EQ(AuthStateForError(plain), "unknown");
  EXPECT_EQ(AuthStateForError(unreachable), "unreachable");
  EXPECT_EQ(AuthStateForError(unauthorised), "unauthorised");

  struct Case {
    base::Error err;
    bool reachable;
    const char* state;
    std::string last_error;
  };
  // A rejected login still proves that the client answered, hence reachable is true for it alone.
  // Its last_error is also the inner message without the "list" prefix, whereas the other two keep
  // their full text. The status 500 inside the plain error's text is not interpreted.
  for (const Case& c : {Case{unreachable, false, "unreachable", transport.Text()},
                        Case{unauthorised, true, "unauthorised", "qBittorrent session was rejected"},
                        Case{plain, false, "unknown", plain.Text()}}) {
    Health h = HealthFromError(c.err);
    EXPECT_EQ(h.reachable, c.reachable) << c.state;
    EXPECT_EQ(h.auth_state, c.state);
    EXPECT_EQ(h.last_error, c.last_error);
    EXPECT_TRUE(h.version.empty());
    EXPECT_TRUE(h.capabilities.empty());
  }
}

TEST(AdapterHelpersTest, NullableUnixTime) {
  // Zero and negative stamps stand for "no time", so 1 is the smallest value that yields an
  // instant.
  EXPECT_FALSE(NullableUnixTime(0).has_value());
  EXPECT_FALSE(NullableUnixTime(-1).has_value());
  ASSERT_TRUE(NullableUnixTime(1).has_value());
  EXPECT_EQ(base::FormatRFC3339(*NullableUnixTime(1)), "1970-01-01T00:00:01Z");
}

TEST(AdapterHelpersTest, MagnetInfoHash) {
  // Both constants spell the same 20 bytes: 40 hex digits of 4 bits and 32 base32 characters of 5
  // bits are each 160 bits. The leading hex c12f is 11000 00100 10111 1, which gives Y, E, X.
  // Results are expected in lower-case hex whichever form came in.
  const std::string hex = "c12fe1c06bba254a9dc9f519b335aa7c1367a88a";
  const std::string b32 = "YEX6DQDLXISUVHOJ6UM3GNNKPQJWPKEK";
  struct Case {
    std::string magnet, want;
  };
  // An xt that can't be used is passed over and the next one tried: the entry of zeros ending in
  // "!" is followed by a good hash, and base32 has neither character. A control byte, by contrast,
  // voids the whole magnet even though a full hash precedes it.
  for (const Case& c : std::vector<Case>{
           {"magnet:?xt=urn:btih:C12FE1C06BBA254A9DC9F519B335AA7C1367A88A&dn=x", hex},
           {"magnet:?XT=urn:btih:" + hex, ""},                    // the key is case-sensitive
           {"magnet:?xt=URN:BTIH:" + hex, hex},                   // the prefix is not
           {"magnet:?xt=urn:btih:" + b32, hex},
           {"magnet:?xt=urn:btih:" + base::ToLower(b32), hex},
           {"magnet:?xt=urn:btih:" + hex.substr(1), ""},          // 39 characters
           {"magnet:?xt=urn:sha1:abc&xt=urn:btih:" + hex, hex},   // the second xt
           {"magnet:?xt=urn:btih:0000000000000000000000000000000!&xt=urn:btih:" + hex, hex},
           {"magnet:?xt=urn%3Abtih%3A" + hex, hex},               // percent-decoded
           {"::not a uri", ""},
           {"magnet:?xt=urn:btih:" + hex + "\x01", ""},
       }) {
    EXPECT_EQ(MagnetInfoHash(c.magnet), c.want) << c.magnet;
  }
}

TEST(AdapterHelpersTest, BaseURLBracketsIPv6Literals) {
  ClientSettings s;
  // A bare IPv6 literal needs brackets, or its colons would run into the one before the port. A
  // host that already has them must not get a second pair.
  s.host = "::1";
  s.port = 8080;
  EXPECT_EQ(BaseURL(s), "http://[::1]:8080");
  s.host = "[fe80::1]";
  s.use_tls = true;
  EXPECT_EQ(BaseURL(s), "https://[fe80::1]:8080");
  s.host = "nas.local";
  EXPECT_EQ(BaseURL(s), "https://nas.local:8080");
}

// Only containers opening at the torrents' depth count, whatever the
// strings hold and however the body is cut into pieces.
TEST(TorrentCountWatcherTest, CountsTorrentsAtTheirDepthOnly) {
  // Cuts the body into pieces of the given size and stops once Take returns false. The last piece
  // may be shorter, since substr clamps at the end of the view.
  auto feed = [](int depth, const std::string& body, std::size_t piece) {
    TorrentCountWatcher w(depth);
    for (std::size_t i = 0; i < body.size(); i += piece)
      if (!w.Take(std::string_view(body).substr(i, piece))) break;
    return w.Refused();
  };
  // Joins n copies of one element into a JSON array: list(3, "{}") gives [{},{},{}].
  auto list = [](std::size_t n, const std::string& one) {
    std::string out = "[";
    for (std::size_t i = 0; i < n; ++i) out += (i ? "," : "") + one;
    return out + "]";
  };
  // The name holds brackets and an escaped quote, so a scanner that misreads the escape would
  // leave the string early and count them. The labels and x members add real containers below the
  // torrent's depth. Each copy must therefore count as exactly one.
  const std::string tricky = R"({"name":"{[\"{[","labels":["a",{"b":[]}],"x":{}})";
  // With one-byte pieces every escape is split between two Take calls, so the watcher has to carry
  // its string and escape state across them.
  for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 20}) {
    // The limit is inclusive: exactly kMaxListedTorrents pass, and one more is refused.
    EXPECT_FALSE(feed(1, list(kMaxListedTorrents, tricky), piece)) << piece;
    EXPECT_TRUE(feed(1, list(kMaxListedTorrents + 1, tricky), piece)) << piece;
    // Nested containers and containers inside strings are not torrents.
    EXPECT_FALSE(feed(1, "[" + list(kMaxListedTorrents * 3, "[]") + "]", piece)) << piece;
    EXPECT_FALSE(feed(1, "[\"" + std::string(kMaxListedTorrents * 2, '{') + "\"]", piece)) << piece;
    // Depth is the number of containers already open around a torrent. Here these are the outer
    // object, the arguments object and the torrents array, hence 3; a bare top-level array gives
    // 1.
    EXPECT_TRUE(feed(3, R"({"arguments":{"torrents":)" + list(kMaxListedTorrents + 1, "{}") + "}}", piece)) << piece;
  }
}

TEST(QBittorrentMappingTest, States) {
  struct Case {
    const char* state;
    double progress;
    const char* want;
  };
  // Errors and checks win over progress, so missingFiles and checkingUP at 1 are not completed.
  // Progress decides for moving: 0.5 is paused, 1 is completed. State names are case-sensitive,
  // and NAN must not pass for a finished download.
  for (const Case& c : {Case{"error", 0, "error"}, Case{"missingFiles", 1, "error"},
                        Case{"checkingDL", 0.2, "downloading"}, Case{"metaDL", 0, "downloading"},
                        Case{"checkingUP", 1, "checking"}, Case{"checkingResumeData", 0, "checking"},
                        Case{"stoppedDL", 0.5, "paused"}, Case{"moving", 0.5, "paused"},
                        Case{"moving", 1, "completed"}, Case{"pausedUP", 1, "completed"},
                        Case{"queuedUP", 1, "queued"}, Case{"stalledUP", 1, "seeding"},
                        Case{"unknown", 1, "completed"}, Case{"", 0.3, "unknown"},
                        Case{"Downloading", 0, "unknown"}, Case{"weird", NAN, "unknown"}}) {
    EXPECT_EQ(MapQBittorrentState(c.state, c.progress), c.want) << c.state << " " << c.progress;
  }
}

TEST(QBittorrentMappingTest, Labels) {
  // The category comes first, then the tags in their order, trimmed and without blanks. Duplicates
  // stay, which is why "new" appears twice.
  EXPECT_EQ(MergeQBittorrentLabels(" films ", "new, hd,,  , new"),
            (std::vector<std::string>{"films", "new", "hd", "new"}));
  EXPECT_EQ(MergeQBittorrentLabels("  ", ""), std::vector<std::string>{});
  std::vector<std::pair<std::string, std::string>> fields;
  // The reverse mapping: the first label becomes the category and the remaining non-blank ones are
  // joined as tags. When all labels are blank, no field is added at all, not even an empty one.
  ApplyQBittorrentLabelFields(&fields, {" films ", "", "new", "hd"});
  EXPECT_EQ(fields, (std::vector<std::pair<std::string, std::string>>{{"category", "films"}, {"tags", "new,hd"}}));
  fields.clear();
  ApplyQBittorrentLabelFields(&fields, {"", " "});
  EXPECT_TRUE(fields.empty());
}

TEST(QBittorrentMappingTest, TorrentList) {
  // HASH and Num_Seeds show that member names match regardless of case. The unknown "extra" member
  // is skipped, text after the closing bracket is ignored, and the null element still takes a slot
  // as a torrent with defaults.
  auto list = ParseQBittorrentTorrents(
      R"([{"HASH":"AbC","name":"n","state":"stalledUP","progress":1,"size":10,"downloaded":9,"uploaded":8,
           "dlspeed":7,"upspeed":6,"eta":-1,"num_leechs":2,"Num_Seeds":3,"added_on":1700000000,
           "completion_on":-1,"save_path":"/d","category":"c","tags":"a, b","extra":{"deep":[1,2]}},
          {"hash":"h2","eta":0,"category":null}, null] trailing ignored)",
      "id1");
  ASSERT_TRUE(list.ok()) << list.error().Text();
  ASSERT_EQ(list->size(), 3u);
  const TorrentSummary& t = (*list)[0];
  EXPECT_EQ(t.client_id, "id1");
  EXPECT_EQ(t.hash, "AbC");
  EXPECT_EQ(t.state, "seeding");
  EXPECT_EQ(t.size_bytes, 10);
  EXPECT_EQ(t.peers, 2);
  EXPECT_EQ(t.seeds, 3);
  EXPECT_FALSE(t.eta_s.has_value());
  EXPECT_EQ(base::FormatRFC3339(*t.added_at), "2023-11-14T22:13:20Z");
  EXPECT_FALSE(t.completed_at.has_value());
  EXPECT_EQ(t.labels, (std::vector<std::string>{"c", "a", "b"}));
  // An eta of 0 is a real value and is kept, unlike the -1 of the first torrent, which means none.
  EXPECT_EQ((*list)[1].eta_s, std::optional<int64_t>(0));
  EXPECT_EQ((*list)[2].state, "unknown");
}

TEST(QBittorrentMappingTest, UntrustedListsFailCleanly) {
  // One bad element fails the whole list instead of being dropped. 18446744073709551615 is 2^64 -
  // 1, too large for the signed 64-bit size. An empty body is an error, although a literal null is
  // accepted below.
  for (const char* body : {R"([{"eta":"soon"}])", R"([{"size":1.5}])", R"([{"name":5}])", R"([{"progress":"1"}])",
                           R"([{"size":18446744073709551615}])", R"(["x"])", R"({"hash":"x"})",
                           "<html><body>502 Bad Gateway</body></html>", "", "[{\"name\":\"a\"", "[1,"}) {
    auto list = ParseQBittorrentTorrents(body, "id");
    EXPECT_FALSE(list.ok()) << body;
  }
  EXPECT_TRUE(ParseQBittorrentTorrents("null", "id").ok());
}

TEST(ReplyJsonTest, NestingIsBoundedAndSyntaxChecked) {
  // A recursive parser without a bound could exhaust the stack on this input. Sixty levels must
  // still parse, so the bound can't be lowered past that.
  EXPECT_FALSE(ParseReply(std::string(100000, '[')).ok());
  EXPECT_TRUE(ParseReply(std::string(60, '[') + std::string(60, ']')).ok());
  // Members that are skipped unbuilt are bounded and checked all the same.
  EXPECT_FALSE(ParseQBittorrentTorrents("[{\"junk\":" + std::string(5000, '[') + std::string(5000, ']') + "}]", "id").ok());
  EXPECT_FALSE(ParseQBittorrentTorrents(R"([{"junk":[1,,2]}])", "id").ok());
  EXPECT_FALSE(ParseQBittorrentTorrents(R"([{"junk":"\x"}])", "id").ok());
  for (const char* bad : {"", "{", "[1,]", "{\"a\" 1}", "01", "1.", "-", "tru", "\"a", "\"\x01\"", "{} x"})
    EXPECT_FALSE(ParseReply(bad).ok()) << bad;

  // The surrogate pair d83d de00 must combine into one code point: 0x10000 + (0x3d << 10) + 0x200
  // = 0x1F600. The value of u is the largest uint64_t, which a detour through double would round.
  auto v = ParseReply(R"({"s":"a\u00e9\ud83d\ude00\n","i":-5,"u":18446744073709551615,"f":1.5e2,"b":[true,false,null]})");
  ASSERT_TRUE(v.ok()) << v.error().Text();
  EXPECT_EQ((*v)["s"], "a\u00e9\U0001F600\n");
  EXPECT_EQ((*v)["i"], -5);
  EXPECT_EQ((*v)["u"].get<uint64_t>(), 18446744073709551615u);
  EXPECT_EQ((*v)["f"], 150.0);
  EXPECT_EQ((*v)["b"], json::array({true, false, nullptr}));
  EXPECT_TRUE(ParseReply("[1] trailing", /*allow_trailing=*/true).ok());
  // A number too large for a double is an error, but one too small becomes 0. An integer beyond 64
  // bits falls back to a double, so its exact digits are lost.
  EXPECT_FALSE(ParseReply("[1e400]").ok());
  auto tiny = ParseReply("[1e-400, 99999999999999999999]");
  ASSERT_TRUE(tiny.ok());
  EXPECT_EQ((*tiny)[0], 0.0);
  EXPECT_EQ((*tiny)[1], 1e20);
}

TEST(QBittorrentMappingTest, Preferences) {
  auto p = ParseQBittorrentPreferences(
      R"({"dl_limit":1024,"up_limit":0,"max_active_downloads":3,"save_path":" /s ","temp_path_enabled":true,
          "temp_path":"/s","start_stopped_enabled":true})",
      "");
  ASSERT_TRUE(p.ok()) << p.error().Text();
  EXPECT_EQ(p->save_path, "/s");
  // temp_path equals the trimmed save_path, so the hint is listed once.
  EXPECT_EQ(p->path_hints, std::vector<std::string>{"/s"});
  EXPECT_EQ(p->start_paused_enabled, std::optional<bool>(true));
  // The reply has no such member, yet the result is false rather than empty. start_paused_enabled
  // differs: when absent it stays empty, as the second reply shows.
  EXPECT_EQ(p->alt_speed_enabled, std::optional<bool>(false));
  EXPECT_EQ(p->max_active_downloads, std::optional<int64_t>(3));

  // Without a save_path in the reply, the second argument takes its place, trimmed as well, and
  // leads the hints.
  p = ParseQBittorrentPreferences(R"({"temp_path_enabled":true,"temp_path":" /t "})", " /d ");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p->path_hints, (std::vector<std::string>{"/d", "/t"}));
  EXPECT_FALSE(p->start_paused_enabled.has_value());
  EXPECT_FALSE(ParseQBittorrentPreferences(R"({"dl_limit":"x"})", "").ok());
  EXPECT_FALSE(ParseQBittorrentPreferences("[]", "").ok());
}

TEST(TransmissionMappingTest, States) {
  struct Case {
    json t;
    const char* want;
  };
  // A non-zero error or a non-blank errorString overrides the status. Status 0 then depends on
  // progress: 0 is unknown, 0.5 is paused, and either isFinished or a full percentDone makes it
  // completed. Numbers sent as strings, such as "1", are read too.
  for (const Case& c : std::vector<Case>{
           {{{"status", 4}, {"error", 3}}, "error"},
           {{{"status", 4}, {"errorString", "  "}}, "downloading"},
           {{{"status", 6}, {"errorString", "tracker down"}}, "error"},
           {{{"status", 0}, {"percentDone", 0}}, "unknown"},
           {{{"status", 0}, {"percentDone", 0.5}}, "paused"},
           {{{"status", 0}, {"percentDone", 0.5}, {"isFinished", true}}, "completed"},
           {{{"status", 0}, {"percentDone", "1"}}, "completed"},
           {{{"status", 2}}, "checking"},
           {{{"status", 5}}, "queued"},
           {{{"status", 6}}, "seeding"},
           {{{"status", 7}}, "unknown"},
           {{{"status", "junk"}}, "unknown"},
       }) {
    EXPECT_EQ(MapTransmissionState(c.t), c.want) << c.t.dump();
  }
}

TEST(TransmissionMappingTest, TorrentFieldsAndLabels) {
  json t = {{"hashString", "ABC"}, {"eta", -1},   {"addedDate", 0},
            {"group", " g "},      {"labels", {" a ", "", "g", 5}}, {"peersGettingFromUs", 2.9}};
  TorrentSummary s = MapTransmissionTorrent(t, "id");
  EXPECT_EQ(s.hash, "ABC");
  EXPECT_FALSE(s.eta_s.has_value());
  EXPECT_FALSE(s.added_at.has_value());
  // The group leads, and the label equal to it is dropped as a repeat. The blank goes as well,
  // while the number 5 is turned into text.
  EXPECT_EQ(s.labels, (std::vector<std::string>{"g", "a", "5"}));
  EXPECT_EQ(s.peers, 2);
  auto fields = TransmissionTorrentFields(false, false);
  EXPECT_EQ(std::count(fields.begin(), fields.end(), "labels"), 0);
  fields = TransmissionTorrentFields(true, true);
  EXPECT_EQ(fields.back(), "group");
}

TEST(TransmissionMappingTest, SemverAndErrorMessages) {
  // Missing parts count as 0, so "5" is 5.0.0 and falls short of 5.2.0, while "6" passes.
  // Surrounding spaces, a leading v and a suffix are tolerated.
  EXPECT_TRUE(SemverAtLeast("5.2.0", 5, 2, 0));
  EXPECT_TRUE(SemverAtLeast(" v5.3.1-beta ", 5, 3, 0));
  EXPECT_FALSE(SemverAtLeast("4.0.6 (38c164933e)", 5, 2, 0));
  EXPECT_FALSE(SemverAtLeast("5", 5, 2, 0));
  EXPECT_TRUE(SemverAtLeast("6", 5, 2, 0));
  EXPECT_FALSE(SemverAtLeast("99999999999.0.0", 5, 2, 0));  // does not fit: 0

  EXPECT_EQ(TransmissionErrorMessage("bad"), "bad");
  // The detail is appended if data is an object with an error_string; other data is ignored. An
  // error without a message is shown as its raw JSON, so the code isn't lost.
  EXPECT_EQ(TransmissionErrorMessage(json{{"message", "bad"}, {"data", {{"error_string", "why"}}}}), "bad: why");
  EXPECT_EQ(TransmissionErrorMessage(json{{"message", "bad"}, {"data", "x"}}), "bad");
  EXPECT_EQ(TransmissionErrorMessage(json{{"code", -32601}}), R"({"code":-32601})");

  // Hyphens become underscores in keys at every level and in the entries of "fields", which are
  // themselves names. Other strings are values and stay as they are, like "c-d"; rewriting them
  // would damage paths and labels.
  json adapted = TransmissionAdaptArguments(
      {{"download-dir", "/x"}, {"fields", {"rpc-version", "hashString"}}, {"nested-obj", {{"a-b", {"c-d"}}}}});
  EXPECT_EQ(adapted, (json{{"download_dir", "/x"},
                           {"fields", {"rpc_version", "hashString"}},
                           {"nested_obj", {{"a_b", {"c-d"}}}}}));
}

TEST(DelugeMappingTest, StatesAndTorrents) {
  // Unlike the qBittorrent states, these match regardless of case. A paused torrent with full
  // progress counts as completed.
  EXPECT_EQ(MapDelugeState("PAUSED", 1), "completed");
  EXPECT_EQ(MapDelugeState("Paused", 0.5), "paused");
  EXPECT_EQ(MapDelugeState("Allocating", 0), "unknown");
  EXPECT_EQ(MapDelugeState("Queued", 0), "queued");
  EXPECT_EQ(MapDelugeState("Active", 0), "downloading");

  // Progress arrives as a percentage and is stored as a fraction: 100 becomes 1.0, which turns
  // Paused into completed. The hash is passed separately because the object doesn't hold it. The
  // fractional time_added of 1.9 is cut to 1, not rounded.
  TorrentSummary s = MapDelugeTorrent(
      "hash1", {{"progress", 100}, {"state", "Paused"}, {"label", " "}, {"eta", 0}, {"time_added", 1.9}}, "id");
  EXPECT_EQ(s.state, "completed");
  EXPECT_EQ(s.progress, 1.0);
  EXPECT_TRUE(s.labels.empty());
  EXPECT_EQ(s.eta_s, std::optional<int64_t>(0));
  EXPECT_EQ(s.added_at->unix_sec, 1);
  s = MapDelugeTorrent("h", {{"label", "tv"}}, "id");
  EXPECT_EQ(s.labels, std::vector<std::string>{"tv"});
}

}  // namespace
}  // namespace vc::adapter
