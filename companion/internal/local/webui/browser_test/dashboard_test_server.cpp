// Serves the real dashboard through the real admin server, backed by an
// in-memory runtime, for the browser test. Prints "listening http://<addr>"
// and serves until SIGTERM or SIGINT, or until standard input closes.
//
// Usage: local_dashboard_test_server [--pairing paired|pending|unpaired] [--approve-after N]
//                                    [--io-threads N]
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "companion/internal/local/server.h"
#include "companion/internal/local/webui/browser_test/in_memory_runtime.h"

int main(int argc, char** argv) {
  std::string pairing = "paired";
  int approve_after = 2;
  vc::local::ServerOptions options;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--pairing") == 0)
      pairing = argv[i + 1];
    else if (std::strcmp(argv[i], "--approve-after") == 0)
      approve_after = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--io-threads") == 0)
      options.io_threads = std::strtoul(argv[i + 1], nullptr, 10);
  }

  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);  // before any thread starts

  auto runtime = std::make_shared<vc::local::testing::InMemoryRuntime>(pairing, approve_after);
  vc::local::Server server(
      "127.0.0.1:0",
      [](std::string_view msg, std::string_view err) {
        std::fprintf(stderr, "%.*s: %.*s\n", int(msg.size()), msg.data(), int(err.size()), err.data());
      },
      runtime, {}, options);
  auto bound = server.Start();
  if (!bound.ok()) {
    std::fprintf(stderr, "start: %s\n", bound.error().Text().c_str());
    return 1;
  }
  std::printf("listening http://%s\n", bound->c_str());
  std::fflush(stdout);

  for (;;) {
    timespec wait{0, 200 * 1000 * 1000};
    if (sigtimedwait(&stop_signals, nullptr, &wait) > 0) break;
    pollfd in{STDIN_FILENO, POLLIN, 0};
    if (poll(&in, 1, 0) > 0) {
      char buf[256];
      if (read(STDIN_FILENO, buf, sizeof buf) <= 0) break;
    }
  }
  auto [ctx, cancel] = vc::base::Context::Background().WithTimeout(std::chrono::seconds(5));
  vc::base::Error err = server.Shutdown(ctx);
  return err ? 1 : 0;
}
