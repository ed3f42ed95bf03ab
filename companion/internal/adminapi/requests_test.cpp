// The request readers: what each route takes from its body or query, and
// the refusal it answers with otherwise.
#include <gtest/gtest.h>

#include "companion/internal/adminapi/requests.h"
#include "companion/internal/adminapi/routes.h"

namespace vc::adminapi {
namespace {

// Each reader as "value or refusal text".
std::string Outcome(const base::Result<std::string>& r) { return r.ok() ? "=" + *r : "!" + r.error().Text(); }

// Runs each body through one optional and two required readers. In the expected texts "=" starts a
// value and "!" a refusal, so an accepted empty text, "=", can't be mistaken for an error.
TEST(AdminRequests, OneMemberBodies) {
  // This and the next two lambdas reduce different request records to their one text, so that
  // Outcome can print them all alike.
  auto begin = [](std::string_view b) {
    auto r = ReadBeginPairing(b);
    return Outcome(r.ok() ? base::Result<std::string>(r->display_name) : base::Result<std::string>(r.error()));
  };
  auto del = [](std::string_view b) {
    auto r = ReadDeleteClient(b);
    return Outcome(r.ok() ? base::Result<std::string>(r->client_id) : base::Result<std::string>(r.error()));
  };
  auto rename = [](std::string_view b) {
    auto r = ReadDisplayName(b);
    return Outcome(r.ok() ? base::Result<std::string>(r->name) : base::Result<std::string>(r.error()));
  };
  struct Case {
    std::string body, begin, del, rename;
  };
  // In the upper-case row the keys still match, the unknown "x" is ignored and the name's two
  // blanks are kept. In the last row the optional reader succeeds although client_id and name have
  // wrong types, because it looks only at its own key.
  const std::vector<Case> cases = {
      {"", "=", "!request body required", "!request body required"},
      {"null", "=", "!client_id is required", "!name is required"},
      {"{}", "=", "!client_id is required", "!name is required"},
      {" ", "!invalid json body", "!client_id is required", "!name is required"},
      {"[]", "!invalid json body", "!client_id is required", "!name is required"},
      {R"({"display_name":5})", "!invalid json body", "!client_id is required", "!name is required"},
      {R"({"DISPLAY_NAME":"Den","CLIENT_ID":"c1","Name":"  ","x":[1]})", "=Den", "=c1", "=  "},
      {R"({"display_name":null,"client_id":null,"name":null})", "=", "!client_id is required", "!name is required"},
      {R"({"client_id":true,"name":{}})", "=", "!client_id is required", "!name is required"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(begin(c.body), c.begin);
    EXPECT_EQ(del(c.body), c.del);
    EXPECT_EQ(rename(c.body), c.rename);
  }
  EXPECT_EQ(ReadResetPairing(R"({"reason":"web_ui_reset"})")->reason, "web_ui_reset");
  EXPECT_EQ(ReadProbeClients("")->client_id, "");
  EXPECT_EQ(ReadProbeClients("{").error().Text(), "invalid json body");
}

TEST(AdminRequests, SaveClientBody) {
  EXPECT_EQ(ReadSaveClient("").error().Text(), "request body required");
  // A search from the end limited to position 0 can match only at the start, so the prefix is
  // fixed while the wording of the cause stays free.
  EXPECT_EQ(ReadSaveClient("{").error().Text().rfind("invalid client config: ", 0), 0u);
  EXPECT_EQ(ReadSaveClient(R"({"port":"x"})").error().Text().rfind("invalid client config: ", 0), 0u);
  auto c = ReadSaveClient(R"({"ID":"c1","label":"NAS","port":9091,"password":"p"})");
  ASSERT_TRUE(c.ok()) << c.error().Text();
  EXPECT_EQ(c->id, "c1");
  EXPECT_EQ(c->port, 9091);
  EXPECT_EQ(c->password, "p");
  EXPECT_TRUE(c->capabilities.is_null()) << "left for the save to fill";
}

TEST(AdminRequests, EventLimit) {
  // The twenty nines exceed the largest 64-bit value, about 9.2e18, and give the default instead
  // of a clamped number. 500 comes back unchanged: the reader sets no upper limit of its own.
  const std::vector<std::pair<std::string, int64_t>> cases = {
      {"", 50},  {"0", 50},   {"-3", 50},   {"abc", 50}, {"1.5", 50}, {" 7", 50}, {"99999999999999999999", 50},
      {"7", 7}, {"+7", 7}, {"500", 500},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(ReadEventLimit(text), want) << text;
}

TEST(AdminRouteTable, PathsMatchExactly) {
  // A trailing slash or a capital letter is enough to miss the API route; such a path falls to the
  // page route.
  EXPECT_EQ(FindRoute("/v1/health").route, Route::kHealth);
  EXPECT_EQ(FindRoute("/v1/health/").route, Route::kPage);
  EXPECT_EQ(FindRoute("/V1/health").route, Route::kPage);
  // The allowed methods depend on the route: runtime takes even DELETE, while health refuses HEAD.
  // Method names match by exact case, so "post" is refused.
  EXPECT_TRUE(MethodAllowed(FindRoute("/v1/runtime"), "DELETE"));
  EXPECT_FALSE(MethodAllowed(FindRoute("/v1/health"), "HEAD"));
  EXPECT_FALSE(MethodAllowed(FindRoute("/v1/pairing/begin"), "post"));
  EXPECT_EQ(FindRoute("/v1/clients/probe").plan.workers, Workers::kClients);
  EXPECT_EQ(FindRoute("/v1/pairing/reset").plan.workers, Workers::kPairing);
  // Poll is planned without reading a body and diagnostics as a route that does not block;
  // changing either plan in the table fails here.
  EXPECT_FALSE(FindRoute("/v1/pairing/poll").plan.reads_body);
  EXPECT_FALSE(FindRoute("/v1/diagnostics").plan.may_block);
}

}  // namespace
}  // namespace vc::adminapi
