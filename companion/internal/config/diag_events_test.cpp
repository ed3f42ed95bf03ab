/*
 * Drives a real Store on a database file in a fresh temporary directory, with a clock that the
 * tests move by hand. The fixture numbers the events it appends, so expected lists can be written
 * as codes such as e.58. Some tests open a second SQLite connection to the same file and change
 * rows without the store taking part. The window tests compare the list kept in memory with what
 * the store reads from the table.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cmath>

#include <filesystem>
#include <future>
#include <thread>

#include "companion/internal/config/store.h"

namespace vc::config {
namespace {

using base::Context;
using base::Error;
using base::Instant;

class DiagEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vc-diag-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // The clock callback reads now_ through this, so changing now_ sets the time of the next
    // event.
    auto s = Store::Open(dir_ + "/state.db", [] { return Default("macos", "Host", "1"); }, [this] { return now_; });
    ASSERT_TRUE(s.ok()) << s.error().Text();
    store_ = std::move(*s);
  }
  void TearDown() override {
    // The store goes before the directory that holds its file.
    store_.reset();
    std::filesystem::remove_all(dir_);
  }
  // Numbering runs on across calls: Append(2) and then Append(1) file e.1, e.2 and e.3. The clock
  // moves after each event, so a step of 0 puts them all in one millisecond.
  void Append(int n, int64_t step_ms = 1) {
    for (int i = 0; i < n; ++i) {
      ASSERT_FALSE(store_->AppendDiagEvent(ctx_, "info", "e." + std::to_string(count_++), "m"));
      now_ = now_.Add(std::chrono::milliseconds(step_ms));
    }
  }
  std::vector<std::string> Codes(int64_t limit) {
    std::vector<std::string> out;
    auto events = store_->ListDiagEvents(ctx_, limit);
    EXPECT_TRUE(events.ok()) << events.error().Text();
    // A failed list has no value to read, so the failure is recorded and an empty list returned.
    if (!events.ok()) return out;
    for (const auto& e : *events) out.push_back(e.code);
    return out;
  }

  std::string dir_;
  // This is 2024-05-01T08:30:12Z, as the JSON test expects; with whole seconds no fraction is
  // printed.
  Instant now_ = Instant::FromUnixMilli(1714552212000);
  int count_ = 1;
  Context ctx_ = Context::Background();
  std::unique_ptr<Store> store_;
};

TEST_F(DiagEventsTest, ListsNewestOldestFirst) {
  EXPECT_TRUE(store_->ListDiagEvents(ctx_, 0)->empty());
  Append(60);
  EXPECT_EQ(Codes(3), (std::vector<std::string>{"e.58", "e.59", "e.60"}));
  EXPECT_EQ(Codes(0).size(), 50u);
  // Zero and negative limits mean 50, so of 60 events the first ten fall away and e.11 leads.
  EXPECT_EQ(Codes(-1).front(), "e.11");
  EXPECT_EQ(Codes(1000).size(), 60u);
}

TEST_F(DiagEventsTest, SameMillisecondOrdersByIdAndClockStepsBackCount) {
  Append(2, 0);  // e.1 and e.2 share a millisecond
  EXPECT_EQ(Codes(10), (std::vector<std::string>{"e.1", "e.2"}));
  // The higher id wins the tie, so e.2 counts as the newest and survives.
  ASSERT_FALSE(store_->TrimDiagEvents(ctx_, 1));
  EXPECT_EQ(Codes(10), std::vector<std::string>{"e.2"});
  now_ = now_.Add(std::chrono::seconds(-60));  // clock stepped back: the new event counts as older
  Append(1);
  EXPECT_EQ(Codes(10), (std::vector<std::string>{"e.3", "e.2"}));
}

TEST_F(DiagEventsTest, TrimKeepsNewestAndIdsAreNeverReused) {
  Append(501);
  // A keep of zero or below deletes nothing, so all 501 events stay.
  ASSERT_FALSE(store_->TrimDiagEvents(ctx_, 0));
  ASSERT_FALSE(store_->TrimDiagEvents(ctx_, -5));
  EXPECT_EQ(Codes(1000).size(), 501u);
  ASSERT_FALSE(store_->TrimDiagEvents(ctx_, 500));
  auto all = *store_->ListDiagEvents(ctx_, 1000);
  ASSERT_EQ(all.size(), 500u);
  EXPECT_EQ(all.front().code, "e.2");
  ASSERT_FALSE(store_->TrimDiagEvents(ctx_, 1));
  Append(1);
  auto last = *store_->ListDiagEvents(ctx_, 1);
  // The appends gave ids 1 to 501 and the trim left row 501, so the next one is 502.
  EXPECT_EQ(last[0].id, 502);
}

TEST_F(DiagEventsTest, DetailsAndJsonForm) {
  // The keys go in as b, a, big and come out sorted. 9007199254740993 is 2^53 + 1, which a double
  // cannot hold, so it shows that integers do not pass through floating point.
  ASSERT_FALSE(store_->AppendDiagEvent(ctx_, "warn", "client.failed", "Client <x> failed",
                                       base::Json{{"b", 1}, {"a", "x&y"}, {"big", 9007199254740993}}));
  ASSERT_FALSE(store_->AppendDiagEvent(ctx_, "info", "runtime.started", "Started", base::Json::object()));
  auto events = *store_->ListDiagEvents(ctx_, 10);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(base::WriteJson(ToJson(events[0])),
            R"({"id":1,"level":"warn","code":"client.failed","message":"Client \u003cx\u003e failed",)"
            R"("details":{"a":"x\u0026y","b":1,"big":9007199254740993},"occurred_at":"2024-05-01T08:30:12Z"})");
  EXPECT_EQ(base::WriteJson(ToJson(events[1])),
            R"({"id":2,"level":"info","code":"runtime.started","message":"Started","occurred_at":"2024-05-01T08:30:12Z"})");
  // NaN has no JSON form, so serializing fails before the insert is reached.
  EXPECT_EQ(store_->AppendDiagEvent(ctx_, "info", "c", "m", base::Json{{"x", std::nan("")}}).Text(),
            "marshal diagnostic details: json: unsupported value: NaN");
  EXPECT_EQ(store_->ListDiagEvents(ctx_, 10)->size(), 2u);  // nothing stored
}

TEST_F(DiagEventsTest, BadStoredDetailsFailTheList) {
  Append(1);
  sqlite3* db = nullptr;
  sqlite3_open((dir_ + "/state.db").c_str(), &db);
  // The text is valid JSON but an array, so it parses and then fails the type check in
  // DecodeDetails. One such row fails the whole list.
  sqlite3_exec(db, "UPDATE diag_events SET details = '[1]'", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  auto r = store_->ListDiagEvents(ctx_, 10);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Text(),
            "decode diagnostic event details: json: cannot unmarshal array into Go value of type map[string]interface {}");
}

TEST_F(DiagEventsTest, ListSeesWritesOfAnotherConnection) {
  Append(2);
  EXPECT_EQ(Codes(10), (std::vector<std::string>{"e.1", "e.2"}));
  // The repeated read would let a cached list settle in before the other connection writes.
  EXPECT_EQ(Codes(10), (std::vector<std::string>{"e.1", "e.2"}));
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir_ + "/state.db").c_str(), &db), SQLITE_OK);
  auto exec = [&](const char* sql) { EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql; };
  exec("UPDATE diag_events SET code = 'x.1' WHERE code = 'e.1'");
  EXPECT_EQ(Codes(10), (std::vector<std::string>{"x.1", "e.2"}));
  // The timestamp lies far past now_, so x.2 sorts last.
  exec("INSERT INTO diag_events (level, code, message, details, occurred_at) "
       "VALUES ('info', 'x.2', 'm', '{}', 9999999999999)");
  EXPECT_EQ(Codes(10), (std::vector<std::string>{"x.1", "e.2", "x.2"}));
  EXPECT_EQ(Codes(1), std::vector<std::string>{"x.2"});
  exec("DELETE FROM diag_events");
  EXPECT_TRUE(Codes(10).empty());
  sqlite3_close(db);
  Append(1);
  // The counter belongs to the fixture, so the code is e.3 although the table was emptied.
  EXPECT_EQ(Codes(10), std::vector<std::string>{"e.3"});
}

TEST_F(DiagEventsTest, DeadlineInterruptsARunningStatement) {
  // A trigger makes every insert spin far longer than the deadline.
  sqlite3* db = nullptr;
  sqlite3_open((dir_ + "/state.db").c_str(), &db);
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TRIGGER slow AFTER INSERT ON diag_events BEGIN SELECT count(*) FROM "
                         "(WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 2000000000) "
                         "SELECT x FROM c); END;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  auto [ctx, cancel] = Context::Background().WithTimeout(std::chrono::milliseconds(50));
  // The insert stays in the trigger until the progress handler sees that the deadline has passed.
  // SQLite then undoes the statement with its row, and DbError gives the context's error in place
  // of SQLite's.
  Error err = store_->AppendDiagEvent(ctx, "info", "slow", "m");
  cancel();
  EXPECT_TRUE(err.Is(base::ErrDeadlineExceeded())) << err.Text();
  EXPECT_EQ(err.Text(), "append diagnostic event: context deadline exceeded");
  EXPECT_TRUE(store_->ListDiagEvents(ctx_, 10)->empty());  // the insert did not stay
  // The append returned before it reached the window, which is still the empty one from opening.
  EXPECT_TRUE(store_->RecentDiagEvents()->events.empty());
}

// The window of recent events must always equal what the store lists.
void ExpectWindowMatchesStore(Store& store, const std::string& step) {
  auto window = store.RecentDiagEvents();
  // A fatal failure ends only this helper, not the test that called it.
  ASSERT_TRUE(window) << step;
  // Asks for 101, one more than the window holds, so that an extra event shows that complete must
  // be false.
  auto stored = *store.ListDiagEvents(Context::Background(), kRecentDiagEvents + 1);
  const bool complete = stored.size() <= kRecentDiagEvents;
  if (!complete) stored.erase(stored.begin());
  EXPECT_EQ(window->events, stored) << step;
  EXPECT_EQ(window->complete, complete) << step;
}

TEST_F(DiagEventsTest, RecentWindowFollowsAppendsAndTrims) {
  ExpectWindowMatchesStore(*store_, "empty");
  Append(3, 0);  // one millisecond: ordered by id
  ASSERT_FALSE(store_->AppendDiagEvent(ctx_, "warn", "d", "m", base::Json{{"n", 1}, {"f", 0.5}}));
  ExpectWindowMatchesStore(*store_, "same millisecond, details");
  now_ = now_.Add(std::chrono::seconds(-60));
  Append(1);
  ExpectWindowMatchesStore(*store_, "clock stepped back");
  // Adds 100 events to the 5 already there. They are about a minute older than the first four, so
  // each is inserted before those, and the window ends up with the four and the 96 newest of the
  // rest.
  Append(static_cast<int>(kRecentDiagEvents));
  ExpectWindowMatchesStore(*store_, "past the window's size");
  // Of 105 rows 102 stay, more than the window holds, so it remains unchanged and incomplete.
  ASSERT_FALSE(store_->TrimDiagEvents(ctx_, static_cast<int64_t>(kRecentDiagEvents) + 2));
  ExpectWindowMatchesStore(*store_, "trimmed to more than the window");
  // The log now fits in the window: 93 of its events go and complete turns true.
  ASSERT_FALSE(store_->TrimDiagEvents(ctx_, 7));
  ExpectWindowMatchesStore(*store_, "trimmed below the window");
  Append(2);
  ExpectWindowMatchesStore(*store_, "appended after the trim");

  // Reopened: filled from the file.
  store_.reset();
  auto s = Store::Open(dir_ + "/state.db", [] { return Default("macos", "Host", "1"); }, [this] { return now_; });
  ASSERT_TRUE(s.ok()) << s.error().Text();
  store_ = std::move(*s);
  ExpectWindowMatchesStore(*store_, "reopened");
  ASSERT_FALSE(store_->Close());
  EXPECT_FALSE(store_->RecentDiagEvents());
}

TEST_F(DiagEventsTest, RecentWindowAnswersWhileAWriteHoldsTheStore) {
  Append(2);
  std::promise<void> inside, release;
  std::thread writer([&] {
    // The callback keeps Update from returning until release is set, which holds the store busy
    // for as long as the test needs.
    auto r = store_->Update(ctx_, true, [&](Config&, bool& save) -> Error {
      save = false;
      inside.set_value();
      release.get_future().wait();
      return {};
    });
    EXPECT_TRUE(r.ok()) << r.error().Text();
  });
  // Without this wait the window could be read before the writer is inside Update, and the test
  // would prove nothing.
  inside.get_future().wait();
  auto window = store_->RecentDiagEvents();  // would hang here if it waited for the store
  release.set_value();
  writer.join();
  // Checked only after the join: a fatal failure returns at once, and destroying a joinable
  // std::thread terminates the process.
  ASSERT_TRUE(window);
  EXPECT_EQ(window->events.size(), 2u);
}

TEST_F(DiagEventsTest, RecentWindowTakesOtherConnectionsWritesOnReload) {
  Append(1);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir_ + "/state.db").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "INSERT INTO diag_events (level, code, message, details, occurred_at) "
                         "VALUES ('info', 'x.1', 'm', '{\"k\":\"v\"}', 9999999999999)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  // The other connection's row did not pass through AppendDiagEvent, so only a reload brings it
  // into the window.
  ASSERT_FALSE(store_->ReloadRecentDiagEvents(ctx_));
  ExpectWindowMatchesStore(*store_, "reloaded");
  EXPECT_EQ(store_->RecentDiagEvents()->events.back().code, "x.1");

  // Unreadable stored events leave no window: readers ask the store, which reports them.
  ASSERT_EQ(sqlite3_exec(db, "UPDATE diag_events SET details = '[1]'", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  EXPECT_FALSE(store_->ReloadRecentDiagEvents(ctx_).ok());
  EXPECT_FALSE(store_->RecentDiagEvents());
  // This append succeeds, but with no window to extend it leaves none.
  Append(1);
  EXPECT_FALSE(store_->RecentDiagEvents());
}

}  // namespace
}  // namespace vc::config
