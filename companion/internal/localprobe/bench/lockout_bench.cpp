// The LAN listener while hosts on four addresses hold every slot with silent
// connections (16 each, their share of the shipped 64) and re-open each one
// the moment it is cut. Meanwhile a phone on a fifth address makes one
// handshake after another. Prints how many handshakes succeeded and how long
// they took; the goal is 9 of 10.
// Every address is a loopback one (127.0.0.x); the attack lasts for the
// phone's handshakes only.
//
//   localprobe_lockout_bench [handshakes]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "companion/internal/base/text.h"
#include "companion/internal/localprobe/server.h"
#include "companion/internal/platform/platform.h"
#include "companion/internal/protocol/kinds.h"

using namespace vc;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kNonce(64, 'a');
const char* kCrowd[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};
constexpr const char* kPhoneAddress = "127.0.0.9";
constexpr int kPerAddress = 16;

struct AcceptAll : localprobe::SessionHooks {
  base::Result<localprobe::Session> Authorize(const base::Context&, const protocol::SignalProbeBody& probe) override {
    return localprobe::Session{probe.session_id, "owner", "phone"};
  }
  base::Error HandleFrame(const base::Context&, const localprobe::Session&, localprobe::FrameWriter&,
                          const protocol::Frame&) override {
    return {};
  }
};

int ConnectFrom(const char* source, int port) {
  int fd = platform::OpenStreamSocket(AF_INET, false);
  if (fd < 0) return -1;
  sockaddr_in from{};
  from.sin_family = AF_INET;
  inet_pton(AF_INET, source, &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// A blocking socket as the frame stream's reader and writer.
class FdStream : public protocol::ByteReader, public protocol::ByteWriter {
 public:
  explicit FdStream(int fd) : fd_(fd) {}
  base::Result<std::size_t> Read(std::span<char> buf) override {
    ssize_t n = recv(fd_, buf.data(), buf.size(), 0);
    if (n < 0) return base::Error::New("recv failed");
    return static_cast<std::size_t>(n);
  }
  base::Error Write(std::string_view data) override {
    while (!data.empty()) {
      ssize_t n = platform::SendNoSignal(fd_, data.data(), data.size());
      if (n <= 0) return base::Error::New("send failed");
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
  }

 private:
  int fd_;
};

// One handshake from the phone's address: true when "signal.probe_ok" came.
bool Handshake(int port, int n) {
  int fd = ConnectFrom(kPhoneAddress, port);
  if (fd < 0) return false;
  timeval tv{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  FdStream io(fd);
  protocol::SignalProbeBody body{"phone-" + std::to_string(n), kNonce, "token"};
  bool ok = false;
  if (auto probe = protocol::MakeFrame(protocol::kSignalProbe, body); probe.ok() && !protocol::WriteStreamFrame(io, *probe)) {
    auto reply = protocol::ReadStreamFrame(io);
    ok = reply.ok() && reply->t == protocol::kSignalProbeOK;
  }
  close(fd);
  return ok;
}

// Holds the crowd's silent connections, re-opening each one that is cut.
void Hold(int port, std::atomic<bool>& stop, std::atomic<long>& reopened) {
  std::vector<pollfd> fds;
  std::vector<const char*> source;
  for (const char* s : kCrowd)
    for (int i = 0; i < kPerAddress; ++i) {
      fds.push_back({ConnectFrom(s, port), POLLIN, 0});
      source.push_back(s);
    }
  char buf[256];
  while (!stop) {
    if (poll(fds.data(), fds.size(), 50) <= 0) continue;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      fds[i].revents = 0;
      if (fds[i].fd >= 0 && recv(fds[i].fd, buf, sizeof buf, 0) > 0) continue;
      if (fds[i].fd >= 0) close(fds[i].fd);
      fds[i].fd = ConnectFrom(source[i], port);
      ++reopened;
    }
  }
  for (auto& p : fds)
    if (p.fd >= 0) close(p.fd);
}

}  // namespace

int main(int argc, char** argv) {
  const int handshakes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  localprobe::Server server(nullptr, "127.0.0.1:0", kNonce, std::make_shared<AcceptAll>(),
                            std::chrono::milliseconds(60000));  // the shipped limits
  auto bound = server.Start();
  if (!bound.ok()) {
    std::fprintf(stderr, "start: %s\n", bound.error().Text().c_str());
    return 1;
  }
  const int port = std::stoi(base::SplitHostPort(*bound)->port);
  std::atomic<bool> stop{false};
  std::atomic<long> reopened{0};
  std::thread holder([&] { Hold(port, stop, reopened); });
  for (int i = 0; i < 200 && server.LiveConnections() < 64; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::printf("slots held by the crowd before the phone: %zu\n", server.LiveConnections());

  int ok = 0;
  std::vector<double> ms;
  for (int i = 0; i < handshakes; ++i) {
    const auto t0 = Clock::now();
    if (Handshake(port, i)) ++ok;
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  stop = true;
  holder.join();
  server.CloseAll();
  std::sort(ms.begin(), ms.end());
  std::printf("phone handshakes that succeeded: %d of %d; median %.1f ms, worst %.1f ms; %ld re-opens by the crowd\n",
              ok, handshakes, ms[ms.size() / 2], ms.back(), reopened.load());
  std::printf("goal (9 of 10): %s\n", ok * 10 >= handshakes * 9 ? "met" : "MISSED");
  return 0;
}
