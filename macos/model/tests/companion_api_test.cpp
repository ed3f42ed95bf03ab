// The admin API client against scripted loopback servers: each route's
// request, then every road to an error.
#include "macos/testing/log_capture.h"
#include "macos/model/companion_api.h"
#include "macos/model/tests/json_edit.h"
#include "macos/testing/await_task.h"
#include "macos/testing/raw_http_stub.h"

#include "companion/testing/daemons/stub_http_server.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

namespace vc::macos::model {
namespace {

using platform::ErrorCode;
using platform::ErrorDomain;

using vc::macos::testing::awaitTask;
using vc::testing::StubHttpServer;
using vc::testing::StubReply;
using vc::testing::StubRequest;
using namespace std::chrono_literals;

// Raw reply bodies shared by the canned routes and the tests. Expected values such as "ABC-123"
// further down come from here.
const char* const kPairing = R"({"status":"pending","pairing_id":"p1","code":"ABC-123","expires_at":"2024-05-01T10:10:00Z"})";
// Leaves out auth_state, so reading it also exercises the default "unknown".
const char* const kClient =
    R"({"id":"c1","label":"NAS","type":"deluge","host_kind":"lan","host":"nas.local","port":8112,"use_tls":false,"insecure_skip_verify":false})";
// The id is a JSON number here, while the record holds it as text: 4 reads as "4".
const char* const kEvent = R"({"id":4,"level":"info","code":"runtime.started","message":"started","occurred_at":"2024-05-01T10:00:00Z"})";

// A snapshot cut down to what the reader accepts: clients, local_network, allowed_origins and the
// dates are missing on purpose. Two tests edit this text, so it must keep "schema_version":1
// without spaces and end with the brace of the outer object.
QByteArray snapshotJson() {
  return QByteArrayLiteral(R"({"state":"running","db_path":"/d/velmarin-connect.db","schema_version":1,)"
                           R"("default_config_created":true,"identity":{"display_name":"Mac","platform":"linux_desktop",)"
                           R"("agent_version":"1.0.0","pairing":{"status":"unpaired"}},)"
                           R"("backend":{"api_base_url":"a","presence_url":"p","jwks_url":"j","jwt_issuer":"i",)"
                           R"("jwt_audience":"u","stun_servers":[],"relay_payload_cap_bytes":1,"relay_stats_rate_cap_bps":1},)"
                           R"("admin":{"enabled":true,"listen_address":"127.0.0.1:1"},)"
                           R"("diagnostics":{"log_level":"info","log_format":"json","keep_diag_events":500},)"
                           R"("backend_status":{"pairing_status":"unpaired","presence_state":"","reconnect_attempts":0}})");
}

// A health reply for a companion with no clients and no pairing, with empty lists and an empty
// presence state.
QByteArray healthJson() {
  return QByteArrayLiteral(R"({"status":"setup_required","checked_at":"2024-05-01T10:00:00Z",)"
                           R"("connection":{"mode":"offline","presence_state":"","local_listener_ready":false,)"
                           R"("local_candidate_count":0},"pairing":{"status":"unpaired","trust_owner_known":false},)"
                           R"("clients":{"total":0,"healthy":0,"degraded":0,"unknown":0,"clients":[]},"recent_errors":[]})");
}

// The valid reply of every route.
StubReply cannedReply(const StubRequest& r) {
  // Drops the query, so /v1/diagnostics?limit=20 finds its body under /v1/diagnostics. Without a
  // '?', find gives npos and substr keeps the whole target.
  const std::string path = r.target.substr(0, r.target.find('?'));
  // Some values are deliberately odd: "ok" is false and the deleted id is "xyz" though the tests
  // delete "abc". The client is expected to succeed all the same, since it asks for the keys and
  // does not judge these values.
  static const std::map<std::string, std::string> bodies = {
      {"/healthz", R"({"ok":false,"ts":"2024-05-01T10:00:00.123456789Z"})"},
      {"/v1/runtime", snapshotJson().toStdString()},
      {"/v1/health", healthJson().toStdString()},
      {"/v1/diagnostics", std::string("[") + kEvent + "," + kEvent + "]"},
      {"/v1/pairing/link", R"({"code":"ABC-123","web_url":"https://w","app_url":"velmarin://a","source":"s","qr_image_url":"/q"})"},
      {"/v1/pairing/begin", kPairing},
      {"/v1/pairing/reset", R"({"status":"unpaired"})"},
      {"/v1/clients/save", kClient},
      {"/v1/clients/delete", R"({"deleted":"xyz"})"},
      {"/v1/clients/probe", std::string("[") + kClient + "]"},
      {"/v1/config/display-name", R"({"ok":false})"},
  };
  const auto it = bodies.find(path);
  // A request to a wrong path becomes an HTTP refusal, so the test fails instead of passing on
  // some default body.
  if (it == bodies.end()) return {404, {}, "not found\n"};
  return {200, {{"Content-Type", "application/json"}}, it->second};
}

// Gives each test its own stub server, which answers with cannedReply until replyWith swaps the
// handler. Nothing carries over from one test to the next.
class CompanionApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = StubHttpServer::Start(cannedReply);
    // A fatal failure in SetUp keeps the test body from running, so the tests can use m_stub
    // without checking it.
    ASSERT_TRUE(started.ok());
    m_stub = std::move(*started);
  }
  QUrl baseUrl() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_stub->port())); }
  CompanionAPI client(CompanionApiLimits limits = {}) const { return CompanionAPI(baseUrl(), limits); }
  // Checks that exactly one request arrived, which also catches a client that silently repeats a
  // call. With none it returns an empty request, so the caller's comparisons fail without reading
  // past the end.
  StubRequest onlyRequest() const {
    const auto requests = m_stub->Requests();
    EXPECT_EQ(requests.size(), 1u);
    return requests.empty() ? StubRequest{} : requests.back();
  }
  void replyWith(int status, std::string body) {
    // Status and body are captured by value because the handler outlives this call. No
    // Content-Type is sent, so tests using it also show that the client reads a reply without one.
    m_stub->SetHandler([status, body](const StubRequest&) { return StubReply{status, {}, body}; });
  }

  std::unique_ptr<StubHttpServer> m_stub;
};

// Checks an error in up to three parts. The domain is compared each time, the code only when one
// is given, the text only when it is not a null string; an empty but non-null text would still be
// compared.
void expectError(const AppError& error, ErrorDomain domain, std::optional<ErrorCode> code,
                 const QString& text = QString()) {
  // Catches a call that succeeded: its error tests false.
  EXPECT_TRUE(error) << "expected a failure";
  EXPECT_EQ(error.domain(), domain) << error.message().toStdString();
  if (code) {
    EXPECT_EQ(error.code(), *code) << error.message().toStdString();
  }
  if (!text.isNull()) {
    EXPECT_EQ(error.message(), text);
  }
}

// Runs each operation against the stub and compares method, target, headers and body literally. A
// new route needs a row here and a body in cannedReply.
TEST_F(CompanionApiTest, EachRouteSendsItsRequestAndReadsItsReply) {
  struct Case {
    const char* name;
    std::function<AppError(const CompanionAPI&)> call;  // returns the operation's failure, if any
    const char* method;
    const char* target;
    const char* body;  // nullptr: no body and no Content-Type
  };
  // Brings two kinds of operation to one type. Some tasks end in a bare AppError, others in a
  // Result that holds either a record or an error. The choice must be made with if constexpr,
  // because an AppError has to be returned as it is and the other branch would be compiled for it
  // too.
  auto errorOf = [](auto task) {
    auto result = awaitTask(std::move(task));
    if constexpr (std::is_same_v<decltype(result), AppError>) return result;
    else return result.error();
  };
  // The id, credentials and certificate stay unset. The expected body of the save row shows the
  // outcome: "id" is sent as "", and the optionals have no key.
  ClientConfig newClient;
  newClient.label = "NAS";
  newClient.type = ClientType::deluge;
  newClient.hostKind = HostKind::lan;
  newClient.host = "nas.local";
  newClient.port = 8112;
  // The rows also fix the edge cases. A diagnostics limit below one is raised: 0 and -5 both send
  // limit=1. In the link's code a space becomes %20 and é its two UTF-8 bytes, %C3%A9. The pairing
  // name is trimmed, and a blank one sends {} like a missing one, whereas the reset reason goes
  // out untouched. Bodies are compared as text, which works because QJsonObject writes its keys in
  // sorted order.
  const Case cases[] = {
      {"healthcheck", [&](const CompanionAPI& a) { return errorOf(a.healthcheck()); }, "GET", "/healthz", nullptr},
      {"runtime", [&](const CompanionAPI& a) { return errorOf(a.runtimeSnapshot()); }, "GET", "/v1/runtime", nullptr},
      {"health", [&](const CompanionAPI& a) { return errorOf(a.healthSummary()); }, "GET", "/v1/health", nullptr},
      {"diagnostics 20", [&](const CompanionAPI& a) { return errorOf(a.diagnostics(20)); }, "GET", "/v1/diagnostics?limit=20", nullptr},
      {"diagnostics 0", [&](const CompanionAPI& a) { return errorOf(a.diagnostics(0)); }, "GET", "/v1/diagnostics?limit=1", nullptr},
      {"diagnostics -5", [&](const CompanionAPI& a) { return errorOf(a.diagnostics(-5)); }, "GET", "/v1/diagnostics?limit=1", nullptr},
      {"link", [&](const CompanionAPI& a) { return errorOf(a.pairingLink("ABC-123")); }, "GET", "/v1/pairing/link?code=ABC-123", nullptr},
      {"link encoded", [&](const CompanionAPI& a) { return errorOf(a.pairingLink("A B&C=D/?'é%#")); }, "GET",
       "/v1/pairing/link?code=A%20B&C=D/?'%C3%A9%25%23", nullptr},
      {"begin", [&](const CompanionAPI& a) { return errorOf(a.beginPairing(std::nullopt)); }, "POST", "/v1/pairing/begin", "{}"},
      {"begin blank", [&](const CompanionAPI& a) { return errorOf(a.beginPairing("  ")); }, "POST", "/v1/pairing/begin", "{}"},
      {"begin named", [&](const CompanionAPI& a) { return errorOf(a.beginPairing(" Studio Mac\n")); }, "POST",
       "/v1/pairing/begin", R"({"display_name":"Studio Mac"})"},
      {"reset", [&](const CompanionAPI& a) { return errorOf(a.resetPairing("macos_app_reset")); }, "POST",
       "/v1/pairing/reset", R"({"reason":"macos_app_reset"})"},
      {"reset untrimmed", [&](const CompanionAPI& a) { return errorOf(a.resetPairing(" r ")); }, "POST",
       "/v1/pairing/reset", R"({"reason":" r "})"},
      {"save", [&](const CompanionAPI& a) { return errorOf(a.saveClient(newClient)); }, "POST", "/v1/clients/save",
       R"({"auth_state":"unknown","capabilities":{},"host":"nas.local","host_kind":"lan","id":"","insecure_skip_verify":false,"label":"NAS","port":8112,"type":"deluge","use_tls":false})"},
      {"delete", [&](const CompanionAPI& a) { return errorOf(a.deleteClient("abc")); }, "POST", "/v1/clients/delete",
       R"({"client_id":"abc"})"},
      {"probe all", [&](const CompanionAPI& a) { return errorOf(a.probeClients(std::nullopt)); }, "POST", "/v1/clients/probe", "{}"},
      {"probe one", [&](const CompanionAPI& a) { return errorOf(a.probeClients("abc")); }, "POST", "/v1/clients/probe",
       R"({"client_id":"abc"})"},
      {"rename", [&](const CompanionAPI& a) { return errorOf(a.updateDisplayName("Studio")); }, "POST",
       "/v1/config/display-name", R"({"name":"Studio"})"},
  };
  const CompanionAPI api = client();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Needed for onlyRequest, which would otherwise count the requests of earlier rows.
    m_stub->ClearRequests();
    const AppError error = c.call(api);
    // Shows that the canned reply was read as well, not just that the request went out.
    EXPECT_FALSE(error) << error.message().toStdString();
    const StubRequest r = onlyRequest();
    EXPECT_EQ(r.method, c.method);
    EXPECT_EQ(r.target, c.target);
    EXPECT_EQ(r.Header("Accept"), "application/json");
    if (c.body) {
      EXPECT_EQ(r.Header("Content-Type"), "application/json");
      EXPECT_EQ(r.body, c.body);
    } else {
      // The stub gives "" for a header that was not sent, so this checks that a GET names no
      // content type.
      EXPECT_EQ(r.Header("Content-Type"), "");
      EXPECT_EQ(r.body, "");
    }
  }
}

// Follows a few values from the canned JSON into the records, chiefly where reading changes or
// fills them in.
TEST_F(CompanionApiTest, RecordsArriveAsRead) {
  const CompanionAPI api = client();
  const auto events = awaitTask(api.diagnostics(2));
  ASSERT_TRUE(events.ok());
  ASSERT_EQ(events->size(), 2);
  EXPECT_EQ(events->at(0).id, "4");
  const auto pairing = awaitTask(api.beginPairing(std::nullopt));
  ASSERT_TRUE(pairing.ok());
  EXPECT_EQ(pairing->code, QString("ABC-123"));
  const auto probed = awaitTask(api.probeClients(std::nullopt));
  ASSERT_TRUE(probed.ok());
  // The canned client has no auth_state, so this is the record's default.
  EXPECT_EQ(probed->at(0).authState, "unknown");
  const auto snapshot = awaitTask(api.runtimeSnapshot());
  ASSERT_TRUE(snapshot.ok());
  // The reply holds an empty presence_state, which counts as disconnected and not as an unknown
  // name.
  EXPECT_EQ(snapshot->backendStatus.presenceState, PresenceState::disconnected);
}

// A status outside 2xx becomes an error whose message is the reply's own text where that is
// usable, and otherwise a sentence built from the status code.
TEST_F(CompanionApiTest, RefusalsCarryTheCompanionsSentence) {
  struct Case {
    int status;
    std::string body;
    QString text;
  };
  // Long enough to show that a message is passed on whole and not shortened.
  const std::string longBody(100000, 'x');
  // The trailing newline of the first body is cut. An empty body, one of whitespace only and one
  // that is not UTF-8 (0xFF never occurs there) fall back to the HTTP sentence. 304 is no failure
  // in HTTP terms, yet it brings no record and so counts as one here.
  const Case cases[] = {
      {400, "client_id is required\n", "client_id is required"},
      {405, "", "The companion returned HTTP 405."},
      {500, "  \n\r\n\t ", "The companion returned HTTP 500."},
      {502, "\xff\xfe broken", "The companion returned HTTP 502."},
      {404, longBody, QString::fromStdString(longBody)},
      {304, "", "The companion returned HTTP 304."},
  };
  const CompanionAPI api = client();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    replyWith(c.status, c.body);
    // One operation returning a record and one returning just an error, so both ways of reading a
    // reply meet the same refusal.
    expectError(awaitTask(api.runtimeSnapshot()).error(), ErrorDomain::CompanionAPI, ErrorCode::RequestFailed, c.text);
    expectError(awaitTask(api.updateDisplayName("x")), ErrorDomain::CompanionAPI, ErrorCode::RequestFailed, c.text);
  }
}

// A 2xx status with a body that is no snapshot must end as a Decoding error, which tells it apart
// from a refusal or a broken connection.
TEST_F(CompanionApiTest, UnreadableSuccessRepliesFailWithTheReadersError) {
  // Well-formed JSON of about 5 MiB that lacks the other keys. The expected Decoding error shows
  // that the default size limit lets it through to the reader; a reply over the limit would give
  // InvalidResponse.
  std::string huge = R"({"state":")" + std::string(5 * 1024 * 1024, 'a') + R"("})";
  // 100,000 nested lists with matching brackets. The parser has to refuse this with an error
  // instead of recursing until the stack runs out.
  std::string deep = std::string(100000, '[') + std::string(100000, ']');
  std::string outOfRange = snapshotJson().toStdString();
  // The number 18 is the length of "schema_version":1 with its quotes, so exactly that text is
  // replaced. 1e400 lies beyond the largest double, about 1.8e308, so no integer can come of it.
  outOfRange.replace(outOfRange.find("\"schema_version\":1"), 18, "\"schema_version\":1e400");
  // In the invalid UTF-8 row, 0xC3 opens a two-byte sequence but 0x28 cannot continue it. Those
  // bytes sit in an ordinary literal between two raw ones, because raw strings do not process
  // escapes. The list row is valid JSON of the wrong kind.
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"html error page", "<html><body><h1>502 Bad Gateway</h1></body></html>"},
      {"truncated", snapshotJson().left(120).toStdString()},
      {"invalid utf-8", R"({"state":")" "\xc3\x28" R"("})"},
      {"several megabytes", huge},
      {"deep nesting", deep},
      {"number out of range", outOfRange},
      {"a list", "[]"},
  };
  const CompanionAPI api = client();
  for (const auto& [name, body] : cases) {
    SCOPED_TRACE(name);
    replyWith(200, body);
    // The code is left open because these bodies fail in different ways; only the domain is common
    // to them.
    expectError(awaitTask(api.runtimeSnapshot()).error(), ErrorDomain::Decoding, std::nullopt);
  }
  // Any 2xx is read; the small replies need their keys.
  replyWith(201, R"({"ok":true})");
  EXPECT_FALSE(awaitTask(api.updateDisplayName("x")));
  replyWith(200, "{}");
  // An empty object does not confirm a deletion, even with status 200.
  expectError(awaitTask(api.deleteClient("abc")), ErrorDomain::Decoding, ErrorCode::KeyNotFound);
  replyWith(200, R"({"ok":true})");
  // "ok" alone is not enough; the health reply must carry its time too.
  expectError(awaitTask(api.healthcheck()), ErrorDomain::Decoding, ErrorCode::KeyNotFound);
  replyWith(200, R"({"ok":true,"ts":"2024-05-01"})");
  // Here the key exists but its value has no time of day, hence DataCorrupted in place of
  // KeyNotFound, with the rejected text in the message.
  expectError(awaitTask(api.healthcheck()), ErrorDomain::Decoding, ErrorCode::DataCorrupted, "Unsupported ISO-8601 date: 2024-05-01");
}

// Covers failures found on this side of the connection: a body that cannot be written and a base
// address that is empty.
TEST_F(CompanionApiTest, ABadBodyIsRefusedBeforeAnythingIsSent) {
  ClientConfig c;
  // JSON has no NaN, so writing the client throws, and the caller sees that as an Encoding error.
  c.capabilities.insert("ratio", AnyCodable(std::numeric_limits<double>::quiet_NaN()));
  expectError(awaitTask(client().saveClient(c)).error(), ErrorDomain::Encoding, ErrorCode::InvalidValue);
  expectError(awaitTask(CompanionAPI(QUrl()).runtimeSnapshot()).error(), ErrorDomain::CompanionAPI, ErrorCode::InvalidResponse);
  // The save was aimed at this stub, so an empty list proves that writing the body comes before
  // sending.
  EXPECT_TRUE(m_stub->Requests().empty());
}

// Three operations are under way at once when their client is destroyed; each must still finish
// with its record.
TEST_F(CompanionApiTest, ConcurrentRequestsShareOneClientAndOutliveIt) {
  // Held by pointer so that it can be destroyed in mid-flight.
  auto api = std::make_unique<CompanionAPI>(baseUrl());
  // QCoro tasks start running when they are called, so the requests are begun here and not at
  // awaitTask.
  auto runtime = api->runtimeSnapshot();
  auto health = api->healthSummary();
  auto events = api->diagnostics(20);
  api.reset();  // the tasks keep the session
  EXPECT_TRUE(awaitTask(std::move(runtime)).ok());
  EXPECT_TRUE(awaitTask(std::move(health)).ok());
  EXPECT_TRUE(awaitTask(std::move(events)).ok());
  // Each operation sent its own request, none of them twice.
  EXPECT_EQ(m_stub->Requests().size(), 3u);
}

// A loopback server driven from the test's thread that never blocks it.
class ScriptedTcpServer {
 public:
  // Hands each new connection to onConnection, in a loop because one signal may stand for several
  // waiting connections. It works only while the event loop runs, which awaitTask sees to, so the
  // callback must return quickly and leave later writes to timers. The sockets belong to the
  // server and go with it.
  explicit ScriptedTcpServer(std::function<void(QTcpSocket*)> onConnection) {
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this, onConnection] {
      while (QTcpSocket* socket = m_server.nextPendingConnection()) onConnection(socket);
    });
    m_server.listen(QHostAddress::LocalHost);
  }
  QUrl baseUrl() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort())); }

 private:
  QTcpServer m_server;
};

// Inactivity 300 ms, total 600 ms, size 1 MiB: short enough for quick tests, with the total above
// the inactivity limit so that each can be seen to act by itself.
const CompanionApiLimits kShortLimits{300ms, 600ms, 1024 * 1024};

TEST(CompanionApiTransportTest, NobodyListening) {
  QTcpServer probe;
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
  const quint16 port = probe.serverPort();
  // Closing leaves a port that was free a moment ago, so a connection to it should be refused.
  probe.close();
  // Must exist before the call, or the warning would be missed.
  macos::testing::LogCapture log;
  const AppError error = awaitTask(CompanionAPI(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)), kShortLimits).healthcheck());
  expectError(error, ErrorDomain::System, std::nullopt, "Connection refused");
  // Compares the whole list: one warning, with method, path and reason, and no second one for the
  // same failure.
  EXPECT_EQ(log.warnings("velmarin.app.api"), QStringList{"GET /healthz failed: Connection refused"});
}

TEST(CompanionApiTransportTest, TimeLimitsEndSilentAndTricklingReplies) {
  // Accepts and never answers: the inactivity limit ends it.
  ScriptedTcpServer silent([](QTcpSocket*) {});
  // Answers headers, then one byte every 100 ms for good: only the total limit ends it.
  ScriptedTcpServer trickling([](QTcpSocket* socket) {
    // Promises 100,000 bytes that will not arrive within the limits, so the client cannot take the
    // reply as finished.
    socket->write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
    // The socket is the timer's parent, so the timer ends with the connection and does not write
    // to a deleted socket.
    auto* timer = new QTimer(socket);
    QObject::connect(timer, &QTimer::timeout, socket, [socket] { socket->write(" "); });
    // A byte each 100 ms keeps every gap under the 300 ms inactivity limit, so that limit keeps
    // starting over; at 600 ms only about six bytes have come.
    timer->start(100);
  });
  for (const ScriptedTcpServer* server : {&silent, &trickling}) {
    QElapsedTimer clock;
    clock.start();
    const auto result = awaitTask(CompanionAPI(server->baseUrl(), kShortLimits).runtimeSnapshot());
    expectError(result.error(), ErrorDomain::System, ErrorCode::TimedOut, "The request timed out.");
    // Set a little under the 300 ms limit to allow for coarse timers; a much earlier end would
    // mean that something else failed.
    EXPECT_GE(clock.elapsed(), 250);
    EXPECT_LT(clock.elapsed(), 3000);
  }
}

// Replies no companion sends: cut off half-way, or a client label that is not
// UTF-8. Neither reads as a snapshot.
TEST(CompanionApiTransportTest, AReplyCutShortOrALabelThatIsNotUtf8IsRefused) {
  QByteArray withClient = snapshotJson();
  // Takes off the outer closing brace so that a "clients" list can be added; the "]}" below closes
  // both again.
  withClient.chop(1);
  QByteArray badLabel = withClient + R"(,"clients":[)" + kClient + "]}";
  // Puts 0xFF and 0xFE, which never occur in UTF-8, and a broken two-byte sequence into the label.
  // The rest stays valid JSON, so the label alone is the reason for the refusal.
  badLabel.replace(R"("label":"NAS")", "\"label\":\"N\xff\xfe\xc3\x28S\"");
  const QByteArray whole = withClient + R"(,"clients":[)" + kClient + "]}";
  struct Case {
    const char* name;
    QByteArray reply;
    ErrorDomain domain;
  };
  // The first row announces the full length but sends half, so the connection fails before
  // anything is parsed: System. The second announces the length of the altered text, counted after
  // the replacement, so it arrives complete and fails in the reader: Decoding.
  const Case cases[] = {
      {"half-way", "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(whole.size()) + "\r\n\r\n" +
                       whole.left(whole.size() / 2), ErrorDomain::System},
      {"label not UTF-8", "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(badLabel.size()) + "\r\n\r\n" +
                              badLabel, ErrorDomain::Decoding},
  };
  for (const Case& c : cases) {
    // With holdOpen false the stub closes after its bytes, so the short reply ends as a cut
    // connection and not as a timeout.
    vc::macos::testing::RawHttpStub stub(c.reply, /*holdOpen=*/false);
    const auto result =
        awaitTask(CompanionAPI(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(stub.port())), kShortLimits).runtimeSnapshot());
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error().domain(), c.domain) << c.name;
    EXPECT_FALSE(result.error().message().isEmpty()) << c.name;
  }
}

// Two replies that never become a readable body: one is not HTTP, the other does not end.
TEST(CompanionApiTransportTest, NonHttpAndOversizedReplies) {
  ScriptedTcpServer garbage([](QTcpSocket* socket) {
    // The greeting of another protocol, where an HTTP status line should be.
    socket->write("SSH-2.0-OpenSSH_9.2\r\n\r\n");
    socket->disconnectFromHost();
  });
  // Qt's HTTP layer gives up on it ("Connection closed"); its words pass through.
  const AppError notHttp = awaitTask(CompanionAPI(garbage.baseUrl(), kShortLimits).healthcheck());
  // Neither code nor text is fixed, because both come from Qt; the next check only asks that there
  // is some text to show.
  expectError(notHttp, ErrorDomain::System, std::nullopt);
  EXPECT_FALSE(notHttp.message().isEmpty());

  // An endless fast stream is cut at the size limit, long before the time limit.
  ScriptedTcpServer endless([](QTcpSocket* socket) {
    // Without a Content-Length the size is unknown beforehand, so the client has to count as bytes
    // arrive. An open bracket followed by spaces is still a possible start of JSON, so the content
    // gives no cause to stop.
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n[");
    auto* timer = new QTimer(socket);
    QObject::connect(timer, &QTimer::timeout, socket, [socket] { socket->write(QByteArray(64 * 1024, ' ')); });
    // An interval of 0 fires on each pass of the event loop. At 64 KiB a time, 16 writes reach the
    // 1 MiB limit.
    timer->start(0);
  });
  CompanionApiLimits limits = kShortLimits;
  // Both time limits are moved out to 20 s, which leaves the size limit as the one that can end
  // this reply early.
  limits.total = 20s;
  limits.inactivity = 20s;
  QElapsedTimer clock;
  clock.start();
  // InvalidResponse, where a time limit would have given TimedOut in the System domain.
  expectError(awaitTask(CompanionAPI(endless.baseUrl(), limits).diagnostics(1)).error(), ErrorDomain::CompanionAPI,
              ErrorCode::InvalidResponse);
  EXPECT_LT(clock.elapsed(), 10000);
}

}  // namespace
}  // namespace vc::macos::model
