// The terminal output helpers and screens, written into memory with colour
// on and off.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "companion/cmd/velmarin-connect-companion/pairing_wait.h"
#include "companion/cmd/velmarin-connect-companion/screens.h"
#include "companion/cmd/velmarin-connect-companion/tests/capture.h"
#include "companion/cmd/velmarin-connect-companion/text_helpers.h"
#include "companion/testing/clock/manual_clock.h"

namespace vc::cmd {
namespace {

using testing::Capture;

// The text without its colour codes ("\33[" digits and ";" then "m").
std::string StripSGR(const std::string& s) {
  // Only a complete colour code is dropped. A sequence with another final letter, such as the
  // clear-line "\33[K", or one cut off before its "m" is copied as ordinary text. So
  // "\33[1mAb\33[0m" becomes "Ab".
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\33' && i + 1 < s.size() && s[i + 1] == '[') {
      size_t j = i + 2;
      while (j < s.size() && ((s[j] >= '0' && s[j] <= '9') || s[j] == ';')) ++j;
      if (j < s.size() && s[j] == 'm') {
        // Leaves i on the closing "m"; the loop's own ++i then steps past it.
        i = j;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

TEST(TextHelpersTest, HumanizeSlug) {
  // Pairs of input and expected text. "a__b  c" shows that runs of separators collapse to one
  // space, "local-only" that a hyphen does not split words, and "QBITTORRENT" that the fixed
  // spellings are matched without regard to case.
  const std::pair<std::string, std::string> cases[] = {
      {"   ", "unknown"},          {"setup_required", "Setup Required"}, {"QBITTORRENT", "qBittorrent"},
      {"api_ui", "API UI"},        {"linux_headless", "Linux Headless"}, {"macos", "macOS"},
      {"local-only", "Local-only"}, {"a__b  c", "A B C"},                {"local_and_relay_ready", "Local And Relay Ready"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(HumanizeSlug(in), want) << in;
}

TEST(TextHelpersTest, AdminAddressDisplay) {
  // Shown for a wildcard address: nobody can browse to one, so the user gets the local name and a
  // placeholder for the machine's address, both with the port taken from the input.
  const std::string both =
      "http://localhost:46901 on this machine or http://<server-ip>:46901 from another device on your LAN";
  EXPECT_EQ(ResolvedAdminUIDisplay(""), "http://localhost:46901");
  EXPECT_EQ(ResolvedAdminUIDisplay("http://0.0.0.0:46901"), both);
  EXPECT_EQ(ResolvedAdminUIDisplay(" http://[::]:46901 "), both);
  EXPECT_EQ(ResolvedAdminUIDisplay("http://127.0.0.1:46901"), "http://127.0.0.1:46901");
  // A wildcard address without a port stays as given, because both addresses in the longer text
  // need a port to be of use.
  EXPECT_EQ(ResolvedAdminUIDisplay("http://0.0.0.0"), "http://0.0.0.0");
  // The unclosed bracket must not turn into an error or an empty text; the input comes back for
  // display.
  EXPECT_EQ(ResolvedAdminUIDisplay("http://[::1"), "http://[::1");
  EXPECT_TRUE(IsWildcardListenHost("[::]"));
  EXPECT_FALSE(IsWildcardListenHost("  "));
  EXPECT_FALSE(IsWildcardListenHost("127.0.0.1"));
}

TEST(TextHelpersTest, ClientTexts) {
  config::ClientConfig c;
  EXPECT_EQ(ClientDisplayName(c), "unnamed client");
  // The fields are filled one at a time to show the precedence: the id replaces the fallback name,
  // then the label wins over the id although both are set. Blanks around either are trimmed.
  c.id = " qb ";
  EXPECT_EQ(ClientDisplayName(c), "qb");
  c.label = " Home ";
  EXPECT_EQ(ClientDisplayName(c), "Home");
  c.host = "nas";
  c.port = 8080;
  EXPECT_EQ(ClientEndpoint(c), "http://nas:8080");
  c.use_tls = true;
  EXPECT_EQ(ClientEndpoint(c), "https://nas:8080");
  EXPECT_EQ(FirstNonEmpty({" ", "", " b "}), "b");
  EXPECT_EQ(FirstNonEmpty({" "}), "");
  EXPECT_EQ(FormatMoment(base::Instant::Zero()), "never");
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  // FormatMoment prints local time, so the zone is fixed to UTC first; on a machine in another
  // zone the hour and the zone name would differ.
  EXPECT_EQ(FormatMoment(base::Instant::FromUnix(1714552212, 0)), "2024-05-01 08:30:12 UTC");
}

TEST(TerminalTest, LinksAndColours) {
  EXPECT_EQ(DecorateTerminalLinks("see http://a.b/c.", false), "see http://a.b/c.");
  // A link is "\33]8;;", the address, "\a", the visible text, then the same sequence with an empty
  // address to end it. The full stop that ends the sentence must stay outside, or it would become
  // part of the address that is opened.
  EXPECT_EQ(DecorateTerminalLinks("Open http://a.b/c.", true),
            "Open \33]8;;http://a.b/c\ahttp://a.b/c\33]8;;\a.");
  EXPECT_EQ(DecorateTerminalLinks("x https://h:1/p,; y http:// z", true),
            "x \33]8;;https://h:1/p\ahttps://h:1/p\33]8;;\a,; y http:// z");

  Palette on(true), off(false);
  // The raw state is trimmed and matched without regard to case, and "ok" is shown as "healthy".
  EXPECT_EQ(on.AuthState(" OK "), "\33[32mhealthy\33[0m");
  EXPECT_EQ(off.AuthState(""), "unknown");
  // A state that has no friendlier word keeps its own capital letter; only the blank is trimmed,
  // while the red is still found.
  EXPECT_EQ(on.AuthState("Unauthorised "), "\33[31mUnauthorised\33[0m");
  EXPECT_EQ(on.PairingStatus("unpaired"), "\33[31munpaired\33[0m");
  EXPECT_EQ(on.HealthStatus("setup_required"), "\33[33msetup_required\33[0m");
  EXPECT_EQ(off.PresenceStatus("connected"), "connected");
}

TEST(TerminalTest, KeyValueColumnWithAndWithoutColour) {
  Capture plain(false), coloured(true, true);
  PrintKeyValue(plain.out(), "Twelve chars", "v");
  // This label is longer than the column, which must not glue the value to it: one space still
  // separates them. The 12 letters of "Twelve chars" leave two.
  PrintKeyValue(plain.out(), "A very long label", "v");
  PrintKeyValue(coloured.out(), "Twelve chars", "v");
  EXPECT_EQ(plain.Text(), "  Twelve chars  v\n  A very long label v\n");
  const std::string c = coloured.Text();
  EXPECT_NE(c.find("\33[1mTwelve chars\33[0m"), std::string::npos);
  // With the codes stripped, the line must equal the plain one. If the padding counted the bytes
  // of the colour codes, the value would move to the left here.
  EXPECT_EQ(StripSGR(c), "  Twelve chars  v\n");
}

TEST(TerminalTest, SpinnerIsSilentWithoutColourAndClearsAfterFailure) {
  Capture plain(false);
  int runs = 0;
  EXPECT_FALSE(RunSpinner(plain.out(), "Working", [&] {
    ++runs;
    return base::Error();
  }));
  EXPECT_EQ(plain.Text(), "");

  // The spinner draws into a pipe; the action ends only once the first frame
  // has come through, however late the drawing thread runs.
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  // The stream takes over the write end, so closing it with fclose also closes the descriptor.
  // Only the read end is left to close by hand.
  std::FILE* drawn = ::fdopen(pipe_fds[1], "w");
  ASSERT_NE(drawn, nullptr);
  std::string text;
  // Returns false at end of file as well as on a read error, so neither of the loops that use it
  // can spin on a pipe that has ended.
  auto read_some = [&] {
    char buf[256];
    const ssize_t n = ::read(pipe_fds[0], buf, sizeof buf);
    if (n > 0) text.append(buf, static_cast<size_t>(n));
    return n > 0;
  };
  base::Error err = RunSpinner(
      Out{drawn, true},
      "Working",
      [&] {
        // Text is collected across reads because a frame may arrive in pieces. The stream ending
        // also stops the loop, so the action cannot wait forever for a frame.
        while (text.find("Working") == std::string::npos && read_some()) {
        }
        return base::Error::New("boom");
      },
      std::chrono::milliseconds(5));
  // The write end must be closed before the rest is drained: while it is open, a read on the empty
  // pipe would block instead of reporting the end.
  std::fclose(drawn);
  while (read_some()) {
  }
  ::close(pipe_fds[0]);
  EXPECT_EQ(err.Text(), "boom");
  EXPECT_NE(text.find("\r\33[35m[-]\33[0m Working"), std::string::npos);
  // The last bytes go back to the start of the line and clear it, so that an error printed next
  // does not land behind a leftover frame.
  EXPECT_TRUE(text.size() >= 4 && text.substr(text.size() - 4) == "\r\33[K") << text;

  Capture ok(true);
  EXPECT_FALSE(RunSpinner(ok.out(), "Done", [] { return base::Error(); }));
  // The comparison is exact, so an action that returns at once must leave no frame before the
  // green closing line.
  EXPECT_EQ(ok.Text(), "\r\33[K\33[32mDone\33[0m\n");
}

TEST(TerminalTest, ErrorLine) {
  Capture plain(false), coloured(true);
  PrintCLIError(plain.out(), "vc", base::Error::New("bad thing"));
  PrintCLIError(coloured.out(), "vc", base::Error::New("bad thing"));
  EXPECT_EQ(plain.Text(), "Error vc: bad thing\n");
  EXPECT_EQ(coloured.Text(), "\33[31mError\33[0m vc: bad thing\n");
}

// The base for the screen tests: paired and running, but with no local candidates and no presence
// state, which counts as offline until a test adds a route.
runtime::Snapshot PairedSnapshot() {
  runtime::Snapshot s;
  s.state = runtime::State::kRunning;
  s.identity.platform = "linux_headless";
  s.identity.pairing.status = "paired";
  return s;
}

TEST(ScreensTest, StatusModeAndAdminLine) {
  auto mode_of = [](runtime::Snapshot s) { return RuntimeConnectionMode(s); };
  runtime::Snapshot s = PairedSnapshot();
  // Candidates alone make the local route ready. The relay route counts only once presence is
  // connected, so connecting still gives "local_ready".
  s.local_network.candidates.resize(2);
  s.backend_status.presence_state = runtime::PresenceState::kConnecting;
  EXPECT_EQ(mode_of(s), "local_ready");
  s.backend_status.presence_state = runtime::PresenceState::kConnected;
  EXPECT_EQ(mode_of(s), "local_and_relay_ready");
  // Pairing is judged before the routes: both are still up here, yet the mode becomes
  // "setup_required".
  s.identity.pairing.status = "pending";
  EXPECT_EQ(mode_of(s), "setup_required");
  // Starting again from the base drops the two candidates, so the next checks see no route and
  // then the relay alone.
  s = PairedSnapshot();
  EXPECT_EQ(mode_of(s), "offline");
  s.backend_status.presence_state = runtime::PresenceState::kConnected;
  EXPECT_EQ(mode_of(s), "relay_ready");

  Capture cap;
  runtime::Snapshot shown = PairedSnapshot();
  shown.backend_status.last_error = "dial failed";
  config::ClientConfig c;
  c.id = "qb";
  c.type = "qbittorrent";
  c.host = "localhost";
  c.port = 8080;
  c.auth_state = "unauthorised";
  c.last_error = "login refused";
  shown.clients.push_back(c);
  PrintStatusSummary(cap.out(), shown);
  // The whole screen is compared, so spacing and blank lines count too. Fields left unset show
  // their fallbacks: "unknown" for the version, "unnamed companion" for the name, and nothing
  // after "Presence:".
  EXPECT_EQ(cap.Text(),
            "\nVelmarin Connect Status\n\n"
            "  Runtime       Running\n"
            "  Platform      Linux Headless\n"
            "  Version       unknown\n"
            "  Name          unnamed companion\n"
            "  Pairing       paired\n"
            "  Admin UI      not running\n\n"
            "Connectivity\n"
            "  Mode: Offline\n"
            "  Presence: \n"
            "  Local candidates: 0\n"
            "  Needs attention: dial failed\n\n"
            "Configured torrent clients\n"
            "  - qb (qBittorrent) -> unauthorised\n"
            "    http://localhost:8080\n"
            "    login refused\n\n");
}

TEST(ScreensTest, HealthAndProbeScreens) {
  runtime::HealthSummary h;
  h.status = "degraded";
  h.pairing.status = "paired";
  h.connection.mode = "relay_ready";
  h.connection.presence_state = runtime::PresenceState::kConnected;
  h.clients.healthy = 1;
  h.clients.degraded = 1;
  config::DiagEvent e;
  e.code = "client.probe_failed";
  e.message = "probe failed";
  h.recent_errors.push_back(e);
  // The entry has neither label nor id, which is why its line below reads "-  (Deluge)" with two
  // spaces. Its state "ok" is shown as "healthy".
  runtime::ClientHealth entry;
  entry.type = "deluge";
  entry.auth_state = "ok";
  h.clients.clients.push_back(entry);
  Capture cap;
  PrintHealthSummary(cap.out(), h);
  EXPECT_EQ(cap.Text(),
            "\nVelmarin Connect Health\n\n"
            "  Overall       degraded\n"
            "  Pairing       paired\n"
            "  Route         Relay Ready\n"
            "  Presence      connected\n"
            "  Clients       1 healthy, 1 degraded, 0 unknown\n\n"
            "Recent issues\n"
            "  - client.probe_failed: probe failed\n\n"
            "Client details\n"
            "  -  (Deluge) -> healthy\n\n");

  Capture probe;
  // An empty result gets a sentence of its own instead of a heading with nothing under it.
  PrintProbeSummary(probe.out(), {}, "");
  EXPECT_EQ(probe.Text(), "\nTorrent Client Probe\n\n  No configured torrent clients matched this probe.\n\n");
}

TEST(ScreensTest, PairingScreens) {
  config::PairingState pending;
  pending.status = "pending";
  pending.code = "ABC123";
  pending.expires_at = base::Instant::FromUnix(1714552212, 0);
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  Capture cap;
  PrintPairingState(cap.out(), "vc", "http://127.0.0.1:46901", pending);
  // The code is shown as it was stored, while the phone link carries it with a dash in the middle:
  // "ABC123" becomes "ABC-123".
  EXPECT_EQ(cap.Text(),
            "\nVelmarin Connect Pairing\n\n"
            "  Status        pending\n"
            "  Pairing code  ABC123\n"
            "  Expires       2024-05-01 08:30:12 UTC\n"
            "  Phone link    https://velmarin.example/connect/pair?code=ABC-123&source=companion_pair_link\n\n"
            "  Open Velmarin on Android, go to Connect, and enter this pairing code.\n"
            "  If you have the companion dashboard open in a browser, you can also scan its QR code or tap the phone "
            "link there to open Velmarin with this code already attached.\n"
            "  After the companion is approved, add qBittorrent, Transmission, or Deluge in the companion dashboard "
            "or over SSH with vc client help.\n\n");

  config::PairingState bad_code = pending;
  // No link can be built from this code, so the whole row must go rather than offer an address
  // that cannot work.
  bad_code.code = "??";
  Capture no_link;
  PrintPairingState(no_link.out(), "vc", "", bad_code);
  EXPECT_EQ(no_link.Text().find("Phone link"), std::string::npos);

  config::PairingState unpaired;
  unpaired.status = "unpaired";
  Capture un;
  PrintPairingState(un.out(), "vc", "", unpaired);
  EXPECT_EQ(un.Text(),
            "\nVelmarin Connect Pairing\n\n  Status        unpaired\n"
            "  This companion is not paired yet.\n  Run vc pair to start pairing.\n\n");

  Capture links(true, true);
  PrintPairingState(links.out(), "vc", "", pending);
  // With colour on, the same address is also a clickable link, and the code stands out in bold
  // cyan so that it is easy to copy by eye.
  EXPECT_NE(links.Text().find("\33]8;;https://velmarin.example/connect/pair?code=ABC-123&source=companion_pair_link\a"),
            std::string::npos);
  EXPECT_NE(links.Text().find("\33[1;36mABC123\33[0m"), std::string::npos);
}

// The pairing wait with short ticks and a scripted poll.
struct WaitScript {
  // Must hold at least one reply: the index below is bounded by size() - 1, which would wrap
  // around for an empty list.
  std::vector<base::Result<config::PairingState>> replies;
  size_t polls = 0;
  base::Result<config::PairingState> Next() {
    // The last reply repeats once the script has run out, while polls goes on counting. With two
    // replies, calls one to four get replies 0, 1, 1 and 1.
    size_t i = std::min(polls++, replies.size() - 1);
    return replies[i];
  }
};

config::PairingState StateOf(const char* status) {
  config::PairingState s;
  s.status = status;
  return s;
}

// Spinner ticks every 2 ms and polls every 15 ms on a manual clock; each wait
// for a signal moves the clock by the time waited, so no tick is ever missed.
struct FastWait {
  vc::testing::ManualClock clock;
  // The timing keeps the address of this object's own clock, so a FastWait has to stay in place
  // while a wait uses it.
  PairingWaitTiming timing{std::chrono::milliseconds(2), std::chrono::milliseconds(15), &clock};
  // False means that no signal came, so the wait goes on; the clock moves by exactly d without any
  // real sleeping.
  bool Wait(std::chrono::milliseconds d) {
    clock.Advance(d);
    return false;
  }
};

TEST(PairingWaitTest, EndsWhenPaired) {
  // The first reply keeps the wait going and the second ends it, hence exactly two polls.
  WaitScript script{{StateOf("pending"), StateOf("paired")}};
  Capture cap;
  FastWait fast;
  base::Error err = RunPairingWait(
      cap.out(), "vc", "http://127.0.0.1:46901", [&] { return script.Next(); },
      [&](std::chrono::milliseconds d) { return fast.Wait(d); }, fast.timing);
  EXPECT_FALSE(err) << err.Text();
  EXPECT_EQ(script.polls, 2u);
  const std::string text = cap.Text();
  // Searching backwards from position 0 tests for a prefix: the heading and the first frame come
  // before anything else.
  EXPECT_EQ(text.rfind("\nWaiting for confirmation from the Velmarin app...\n\r[-] Waiting for app...", 0), 0u) << text;
  // The second frame proves that the spinner moves between polls: several 2 ms ticks fit into one
  // 15 ms poll interval.
  EXPECT_NE(text.find("\r[\\] Waiting for app..."), std::string::npos);
  // Without colour there is no clear-line code, so the closing message follows the last frame on
  // the same line.
  EXPECT_NE(text.find("Waiting for app...Pairing successful.\n"
                      "Open Velmarin Connect in the Android app and your companion should already be available.\n"
                      "Next steps\n  Open http://127.0.0.1:46901 and add your torrent clients on the companion side.\n"),
            std::string::npos)
      << text;
}

TEST(PairingWaitTest, ExpiryFailureAndSignal) {
  {
    // A code that has lapsed reads as "unpaired". The wait treats this as a normal end with a
    // yellow notice and returns no error.
    WaitScript script{{StateOf("unpaired")}};
    Capture cap(true);
    FastWait fast;
    EXPECT_FALSE(RunPairingWait(
        cap.out(), "vc", "", [&] { return script.Next(); },
        [&](std::chrono::milliseconds d) { return fast.Wait(d); }, fast.timing));
    const std::string text = cap.Text();
    EXPECT_NE(text.find("\r\33[35m[-]\33[0m Waiting for app..."), std::string::npos);
    EXPECT_NE(text.find("\r\33[K\33[33mPairing session expired or was reset.\33[0m\n"), std::string::npos) << text;
  }
  {
    // A failed poll is different: it ends the wait with an error, which gains the prefix "polling
    // pairing: ".
    WaitScript script{{base::Error::New("pairing code expired")}};
    Capture cap;
    FastWait fast;
    base::Error err = RunPairingWait(
        cap.out(), "vc", "", [&] { return script.Next(); },
        [&](std::chrono::milliseconds d) { return fast.Wait(d); }, fast.timing);
    EXPECT_EQ(err.Text(), "polling pairing: pairing code expired");
  }
  {
    WaitScript script{{StateOf("pending")}};
    std::atomic<int> waits{0};
    Capture cap;
    FastWait fast;
    // The third wait reports the signal. This waiter never advances the clock, so no poll falls
    // due and the count stays at 0.
    EXPECT_FALSE(RunPairingWait(
        cap.out(), "vc", "", [&] { return script.Next(); },
        [&](std::chrono::milliseconds) { return ++waits == 3; }, fast.timing));
    EXPECT_EQ(script.polls, 0u);
    EXPECT_NE(cap.Text().find("Pairing canceled.\n"), std::string::npos);
  }
}

// A signal withdraws the pairing before the wait says so; an approval that
// won the race is reported as the success it is.
TEST(PairingWaitTest, SignalWithdrawsThePairingFirst) {
  // Each case gives what the withdrawal returns, the closing line to expect and the error to
  // expect. The one that fails has no closing line.
  const struct {
    base::Result<config::PairingState> after_cancel;
    std::string last_line, error;
  } cases[] = {
      {StateOf("unpaired"), "Pairing canceled.\n", ""},
      {StateOf("paired"), "Pairing successful.\n", ""},
      {base::Error::New("database is locked"), "", "cancel pairing: database is locked"},
  };
  for (const auto& c : cases) {
    WaitScript script{{StateOf("pending")}};
    int cancels = 0;
    Capture cap;
    FastWait fast;
    // The signal is there on the first wait, so the result depends only on what the last callback,
    // the withdrawal, returns.
    base::Error err = RunPairingWait(
        cap.out(), "vc", "", [&] { return script.Next(); }, [](std::chrono::milliseconds) { return true; }, fast.timing,
        [&] {
          ++cancels;
          return c.after_cancel;
        });
    // Exactly one withdrawal, also when it fails: the wait must not try it again.
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(err.Text(), c.error);
    const std::string text = cap.Text();
    if (!c.last_line.empty()) {
      EXPECT_NE(text.find(c.last_line), std::string::npos) << text;
    }
    // After a failed withdrawal the pairing may still stand, so the screen must not claim that it
    // was canceled.
    if (!c.error.empty()) {
      EXPECT_EQ(text.find("Pairing canceled."), std::string::npos) << text;
    }
  }
}

}  // namespace
}  // namespace vc::cmd
