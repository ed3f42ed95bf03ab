/*
 * Runs real torrent daemons as child processes on loopback and builds small torrents and magnet
 * links to feed them. Start makes a temporary folder, picks ports, writes the daemon's
 * configuration and launches it; Launch spawns each process and polls its port until the expected
 * reply comes. The pids of running children are kept in pids_, which Launch fills and Stop
 * empties, so each child is signalled and reaped by the object that started it. The folder and
 * ports stay the same across Restart and the folder goes with the object.
 */
#include "companion/testing/daemons/daemon.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "companion/internal/platform/platform.h"

namespace vc::testing {
namespace {

using base::Error;
using nlohmann::json;
namespace fs = std::filesystem;

// The time-out message in Launch spells out 40 s, so change both together.
constexpr auto kReadyTimeout = std::chrono::seconds(40);
constexpr auto kStopTimeout = std::chrono::seconds(10);

// Writes the high four bits first: the byte 0x2f becomes "2f".
std::string Hex(const unsigned char* p, std::size_t n) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(kHex[p[i] >> 4]);
    out.push_back(kHex[p[i] & 15]);
  }
  return out;
}

// The result has two digits per byte, so RandomHex(20) gives 40 characters.
std::string RandomHex(std::size_t bytes) {
  std::string raw(bytes, '\0');
  RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes));
  return Hex(reinterpret_cast<const unsigned char*>(raw.data()), bytes);
}

std::string Sha1Hex(const std::string& s) {
  unsigned char d[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(s.data()), s.size(), d);
  return Hex(d, sizeof d);
}

std::string Base64(const unsigned char* p, std::size_t n) {
  // EVP_EncodeBlock also writes a closing NUL, hence the extra byte, which the resize drops again.
  // A 16-byte salt gets 4 * 6 + 1 = 25 bytes and ends as 24 characters.
  std::string out(4 * ((n + 2) / 3) + 1, '\0');
  int len = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), p, static_cast<int>(n));
  out.resize(static_cast<std::size_t>(len));
  return out;
}

Error WriteFile(const std::string& path, const std::string& text, mode_t mode = 0600) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
  // Closing before the check flushes the buffer, so a write that fails only at the end, as on a
  // full disk, is still reported.
  f.close();
  if (!f) return Error::New("write " + path + " failed");
  fs::permissions(path, static_cast<fs::perms>(mode));
  return {};
}

// Binding to port 0 lets the kernel choose a free port, which getsockname reads back. The socket
// is closed before returning so that the daemon can bind the port itself. Gives 0 on failure.
int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    socklen_t len = sizeof a;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) port = ntohs(a.sin_port);
  }
  close(fd);
  return port;
}

// Sends one request to 127.0.0.1:port and returns the reply's status, or 0.
int HttpStatus(int port, const std::string& request) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  // Two-second limits on send and receive keep a daemon that accepts but does not answer from
  // holding up the polling in Launch.
  timeval tv{2, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  int status = 0;
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    if (port > 0 && request.empty()) {
      // 1 is no HTTP status, so a caller waiting for it cannot mistake a real reply for this
      // check.
      status = 1;  // a plain TCP check
    } else if (vc::platform::SendNoSignal(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
      char buf[64] = {};
      ssize_t n = recv(fd, buf, sizeof buf - 1, 0);
      // In "HTTP/1.1 200 OK" the status starts at offset 9 and ends at 11, so more than 12 bytes
      // means all three digits have arrived. The buffer is zeroed and its last byte never filled,
      // so atoi meets an end.
      if (n > 12 && std::strncmp(buf, "HTTP/1.", 7) == 0) status = std::atoi(buf + 9);
    }
  }
  close(fd);
  return status;
}

// With WNOHANG, waitpid gives 0 while the child runs. Once it has exited, this very call reaps it,
// so the caller must forget the pid afterwards: the system may give it to another process.
bool Alive(int pid) {
  int st = 0;
  return waitpid(pid, &st, WNOHANG) == 0;
}

// Starts argv with stdin from /dev/null and output appended to log; the
// child dies with the starting thread.
base::Result<int> Spawn(const std::vector<std::string>& argv, const std::string& log) {
  // The pointers refer to the strings in argv, which outlive the call; execvp needs the closing
  // null pointer. The list is built before the fork so that the child allocates nothing for it.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // O_CLOEXEC closes these descriptors when the daemon is executed; the copies that dup2 makes at
  // 0, 1 and 2 do not inherit the flag and stay open.
  int log_fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (log_fd < 0 || null_fd < 0) return Error::New("open daemon log " + log + " failed");
  // Read before the fork: if the parent dies before the child has asked to be killed with it, no
  // signal comes, but getppid no longer matches and the child exits.
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    vc::platform::KillWhenParentDies();
    if (getppid() != parent) _exit(127);
    dup2(null_fd, 0);
    dup2(log_fd, 1);
    dup2(log_fd, 2);
    execvp(args[0], args.data());
    // Reached only if execvp fails, for example because the program is not installed. Spawn has
    // still returned a pid by its own account; the failure shows when Launch finds the child gone.
    _exit(127);
  }
  close(log_fd);
  close(null_fd);
  if (pid < 0) return Error::New(std::string("fork failed: ") + std::strerror(errno));
  return static_cast<int>(pid);
}

void StopPid(int pid) {
  // If the signal cannot be sent there is nothing to wait for; the child is collected if it has
  // already ended.
  if (kill(pid, SIGTERM) != 0) {
    int st;
    waitpid(pid, &st, WNOHANG);
    return;
  }
  auto until = std::chrono::steady_clock::now() + kStopTimeout;
  while (std::chrono::steady_clock::now() < until) {
    int st = 0;
    pid_t r = waitpid(pid, &st, WNOHANG);
    // A negative result means there is no such child left to wait for, so it counts as stopped
    // too.
    if (r == pid || r < 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // SIGKILL cannot be caught or ignored, so the wait below may block without a time limit of its
  // own.
  kill(pid, SIGKILL);
  int st = 0;
  waitpid(pid, &st, 0);
}

// Gives the whole text if it is no longer than the limit, and an empty string if the file cannot
// be opened.
std::string Tail(const std::string& path, std::size_t bytes = 2000) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  std::string s = ss.str();
  return s.size() > bytes ? s.substr(s.size() - bytes) : s;
}

// Bencoding for the test torrents.
std::string Bencode(const json& v) {
  // 16384 becomes "i16384e"; the string "name" becomes "4:name".
  if (v.is_number_integer()) return "i" + std::to_string(v.get<int64_t>()) + "e";
  if (v.is_string()) {
    const std::string& s = v.get_ref<const std::string&>();
    return std::to_string(s.size()) + ":" + s;
  }
  // Raw bytes such as piece hashes are held as JSON binary, because they need not be valid UTF-8;
  // they are written just like a string.
  if (v.is_binary()) {
    std::string s(v.get_binary().begin(), v.get_binary().end());
    return std::to_string(s.size()) + ":" + s;
  }
  // Whatever is left is treated as a dictionary, so arrays are not supported. Bencoding requires
  // sorted keys, which the iteration order provides.
  std::string out = "d";
  for (auto it = v.begin(); it != v.end(); ++it) {  // json objects iterate in key order
    out += std::to_string(it.key().size()) + ":" + it.key();
    out += Bencode(it.value());
  }
  return out + "e";
}

}  // namespace

Daemon::Daemon(DaemonKind kind, DaemonOptions options, std::string root)
    : kind_(kind), options_(std::move(options)), root_(std::move(root)) {}

// The processes must be gone before the folder is removed, or they could still write into it. The
// error code form of remove_all reports a failed removal without throwing from the destructor.
Daemon::~Daemon() {
  (void)Stop();
  std::error_code ec;
  if (!root_.empty()) fs::remove_all(root_, ec);
}

base::Result<std::unique_ptr<Daemon>> Daemon::Start(DaemonKind kind, DaemonOptions options) {
  Error last;
  // A free port can be taken by someone else before the daemon binds it:
  // one more try with new ports.
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::string tmpl = (fs::temp_directory_path() / "vc-daemon-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so tmpl then holds the real folder name.
    if (!mkdtemp(tmpl.data())) return Error::New("create daemon folder failed");
    std::unique_ptr<Daemon> d(new Daemon(kind, options, tmpl));
    d->port_ = FreePort();
    d->peer_port_ = FreePort();
    d->deluge_daemon_port_ = FreePort();
    // A configuration that cannot be written ends the start at once, since new ports would not
    // help.
    if (Error err = d->WriteConfig()) return err;
    // On failure d is destroyed at the end of this pass and its folder with it; the error
    // therefore carries the log's tail as text.
    last = d->Launch();
    if (!last) return d;
  }
  return last;
}

// Needs the root folder and all ports to be set already, since they are written into the files.
// Runs once per object: Restart goes on with what is on disk.
Error Daemon::WriteConfig() {
  std::error_code ec;
  fs::create_directories(root_ + "/dl", ec);
  if (ec) return Error::New("create " + root_ + "/dl: " + ec.message());
  const std::string& user = options_.username;
  const std::string& pass = options_.password;
  switch (kind_) {
    case DaemonKind::kQBittorrent: {
      fs::create_directories(root_ + "/qBittorrent/config", ec);
      // The configuration holds no plain password but the salt and the PBKDF2 key derived from it,
      // both in Base64 and joined by a colon. Salt and key sizes, the round count and the hash
      // must match what qBittorrent uses to check a login.
      unsigned char salt[16], key[64];
      RAND_bytes(salt, sizeof salt);
      PKCS5_PBKDF2_HMAC(pass.data(), static_cast<int>(pass.size()), salt, sizeof salt, 100000, EVP_sha512(),
                        sizeof key, key);
      std::string conf =
          "[LegalNotice]\nAccepted=true\n\n"
          "[BitTorrent]\n"
          "Session\\DHTEnabled=false\nSession\\PeXEnabled=false\nSession\\LSDEnabled=false\n"
          "Session\\Port=" + std::to_string(peer_port_) + "\n"
          "Session\\Interface=lo\nSession\\InterfaceName=lo\nSession\\InterfaceAddress=127.0.0.1\n"
          "Session\\DefaultSavePath=" + root_ + "/dl\n"
          "Session\\AnonymousModeEnabled=true\n\n"
          "[Network]\nPortForwardingEnabled=false\n\n"
          "[Preferences]\n"
          "Connection\\ResolvePeerCountries=false\nGeneral\\Locale=en\n"
          "WebUI\\Address=127.0.0.1\nWebUI\\Port=" + std::to_string(port_) + "\n"
          "WebUI\\Username=" + user + "\n"
          "WebUI\\Password_PBKDF2=\"@ByteArray(" + Base64(salt, sizeof salt) + ":" + Base64(key, sizeof key) + ")\"\n"
          "WebUI\\LocalHostAuth=true\nWebUI\\UseUPnP=false\n"
          "WebUI\\MaxAuthenticationFailCount=1000\nWebUI\\BanDuration=1\n";
      return WriteFile(root_ + "/qBittorrent/config/qBittorrent.conf", conf);
    }
    case DaemonKind::kTransmission: {
      fs::create_directories(root_ + "/cfg", ec);
      // Authentication is required as soon as a user name or a password is set; only with both
      // empty is the RPC open.
      json s = {{"dht-enabled", false},
                {"pex-enabled", false},
                {"lpd-enabled", false},
                {"utp-enabled", false},
                {"port-forwarding-enabled", false},
                {"peer-port", peer_port_},
                {"peer-port-random-on-start", false},
                {"bind-address-ipv4", "127.0.0.1"},
                {"bind-address-ipv6", "::1"},
                {"rpc-enabled", true},
                {"rpc-bind-address", "127.0.0.1"},
                {"rpc-port", port_},
                {"rpc-authentication-required", !user.empty() || !pass.empty()},
                {"rpc-username", user},
                {"rpc-password", pass},
                {"rpc-whitelist-enabled", true},
                {"rpc-whitelist", "127.0.0.1,::1"},
                {"rpc-host-whitelist-enabled", true},
                {"download-dir", root_ + "/dl"},
                {"incomplete-dir-enabled", false},
                {"blocklist-enabled", false},
                {"start-added-torrents", true},
                {"message-level", 1}};
      return WriteFile(root_ + "/cfg/settings.json", s.dump(1));
    }
    case DaemonKind::kDeluge: {
      std::string c = root_ + "/cfg/";
      fs::create_directories(c, ec);
      // A Deluge configuration file is two JSON objects in a row: a version header,
      // {"file":1,"format":1} for core.conf, then the settings.
      auto conf = [&](const std::string& name, int file, const json& body) {
        return WriteFile(c + name, json{{"file", file}, {"format", 1}}.dump() + "\n" + body.dump(1) + "\n");
      };
      // The web interface logs in to deluged with this password, so the auth file and
      // hostlist.conf below must hold the same value.
      std::string local = RandomHex(20);
      if (Error e = WriteFile(c + "auth", "localclient:" + local + ":10\n")) return e;
      json plugins = options_.deluge_label_plugin ? json::array({"Label"}) : json::array();
      // Both ends of the listen_ports range are the one peer port, which leaves deluged no other
      // to choose.
      json core = {{"dht", false},
                   {"upnp", false},
                   {"natpmp", false},
                   {"lsd", false},
                   {"utpex", false},
                   {"new_release_check", false},
                   {"send_info", false},
                   {"allow_remote", false},
                   {"random_port", false},
                   {"listen_ports", {peer_port_, peer_port_}},
                   {"listen_interface", "127.0.0.1"},
                   {"outgoing_interface", "lo"},
                   {"daemon_port", deluge_daemon_port_},
                   {"download_location", root_ + "/dl"},
                   {"move_completed", false},
                   {"move_completed_path", root_ + "/dl"},
                   {"add_paused", false},
                   {"enabled_plugins", plugins}};
      if (Error e = conf("core.conf", 1, core)) return e;
      std::string salt = RandomHex(20);
      // Ties two files together: default_daemon in web.conf picks the hostlist.conf entry with
      // this id.
      std::string host_id = RandomHex(16);
      // The hash covers the salt as its 40 hex digits, not as 20 raw bytes, followed by the
      // password.
      json web = {{"pwd_salt", salt},
                  {"pwd_sha1", Sha1Hex(salt + pass)},
                  {"interface", "127.0.0.1"},
                  {"port", port_},
                  {"https", false},
                  {"base", "/"},
                  {"first_login", false},
                  {"default_daemon", options_.deluge_attach_at_start ? host_id : ""},
                  {"enabled_plugins", json::array()}};
      if (Error e = conf("web.conf", 2, web)) return e;
      json hosts = {{"hosts", json::array({json::array({host_id, "127.0.0.1", deluge_daemon_port_, "localclient", local})})}};
      return conf("hostlist.conf", 3, hosts);
    }
  }
  return Error::New("unknown daemon kind");
}

Error Daemon::Launch() {
  // Polls every 50 ms until the reply's status is one of statuses. A child that exits ends the
  // wait early, with the end of its log in the error.
  auto wait_ready = [&](int pid, int port, const std::string& request, std::vector<int> statuses,
                        const std::string& log) -> Error {
    auto until = std::chrono::steady_clock::now() + kReadyTimeout;
    while (std::chrono::steady_clock::now() < until) {
      int st = HttpStatus(port, request);
      for (int want : statuses)
        if (st == want) return {};
      if (!Alive(pid)) {
        // Alive has reaped the child, so its pid must leave the list before Stop could signal it.
        pids_.erase(std::remove(pids_.begin(), pids_.end(), pid), pids_.end());
        return Error::New("daemon exited during start; log: " + Tail(log));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return Error::New("daemon not ready after 40 s; log: " + Tail(log));
  };
  std::string p = std::to_string(port_);
  Error err;
  switch (kind_) {
    case DaemonKind::kQBittorrent: {
      auto pid = Spawn({"qbittorrent-nox", "--profile=" + root_, "--webui-port=" + p}, root_ + "/qbittorrent.log");
      if (!pid.ok()) return pid.error();
      pids_.push_back(*pid);
      // 403 only says that a login is needed, so it proves a running web UI as well as 200 does.
      err = wait_ready(*pid, port_, "GET /api/v2/app/version HTTP/1.0\r\nHost: 127.0.0.1:" + p + "\r\n\r\n",
                       {200, 403}, root_ + "/qbittorrent.log");
      break;
    }
    case DaemonKind::kTransmission: {
      // With -f the daemon stays in the foreground, so the spawned pid remains its own and can be
      // watched and stopped.
      auto pid = Spawn({"transmission-daemon", "-f", "-g", root_ + "/cfg", "-e", root_ + "/transmission.log"},
                       root_ + "/transmission.out");
      if (!pid.ok()) return pid.error();
      pids_.push_back(*pid);
      // No login or session id is sent: 401 comes when a login is required, 409 when only the
      // session id is missing. Either shows that the RPC answers.
      err = wait_ready(*pid, port_,
                       "POST /transmission/rpc HTTP/1.0\r\nHost: 127.0.0.1:" + p + "\r\nContent-Length: 0\r\n\r\n",
                       {401, 409}, root_ + "/transmission.log");
      break;
    }
    case DaemonKind::kDeluge: {
      auto dpid = Spawn({"deluged", "-d", "-c", root_ + "/cfg", "-u", "127.0.0.1", "-p",
                         std::to_string(deluge_daemon_port_), "-i", "127.0.0.1", "-L", "error", "-l",
                         root_ + "/deluged.log"},
                        root_ + "/deluged.out");
      if (!dpid.ok()) return dpid.error();
      pids_.push_back(*dpid);
      // deluged does not speak HTTP on this port, so the empty request asks for a connection check
      // only. The web interface starts once this has passed.
      err = wait_ready(*dpid, deluge_daemon_port_, "", {1}, root_ + "/deluged.out");
      if (err) break;
      auto wpid = Spawn({"deluge-web", "-d", "-c", root_ + "/cfg", "-i", "127.0.0.1", "-p", p, "-L", "error", "-l",
                         root_ + "/web.log"},
                        root_ + "/web.out");
      if (!wpid.ok()) {
        // Not returned directly as above: deluged is already running, and only the way past the
        // end of the switch stops it.
        err = wpid.error();
        break;
      }
      pids_.push_back(*wpid);
      // Only the status counts here; 200 comes whether or not the web interface is attached to
      // deluged.
      std::string body = R"({"method":"web.connected","params":[],"id":0})";
      err = wait_ready(*wpid, port_,
                       "POST /json HTTP/1.0\r\nHost: 127.0.0.1:" + p +
                           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                           "\r\n\r\n" + body,
                       {200}, root_ + "/web.out");
      break;
    }
  }
  // A failed launch leaves no process behind, and the list of pids is empty again.
  if (err) (void)Stop();
  return err;
}

Error Daemon::Stop() {
  // The web interface goes before the daemon behind it.
  for (auto it = pids_.rbegin(); it != pids_.rend(); ++it) StopPid(*it);
  // With the list empty a second call does nothing, so the destructor may follow an explicit Stop.
  pids_.clear();
  return {};
}

// The configuration is not written again, so torrents and settings that the daemon saved in its
// folder are there after the start.
Error Daemon::Restart() {
  if (Error err = Stop()) return err;
  return Launch();
}

std::string Daemon::LogTail() const {
  std::string out;
  // The names cover all kinds of daemon; those this one did not write are skipped.
  for (const char* name : {"qbittorrent.log", "transmission.log", "transmission.out", "deluged.out", "web.out"})
    if (fs::exists(root_ + "/" + name)) out += std::string("== ") + name + "\n" + Tail(root_ + "/" + name);
  return out;
}

// The same name gives the same bytes and hash each time. The name "a" gives three lines of 13
// bytes, 39 in all, far below the piece length of 16384, so one SHA-1 over the whole content is
// the complete piece list; a name long enough to exceed it would break this.
TestTorrent MakeTestTorrent(const std::string& name) {
  TestTorrent t;
  t.name = name;
  for (int i = 0; i < 3; ++i) t.content += "hello test " + name + "\n";
  unsigned char piece[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(t.content.data()), t.content.size(), piece);
  json info = {{"name", name},
               {"length", static_cast<int64_t>(t.content.size())},
               {"piece length", 16384},
               {"pieces", json::binary(std::vector<std::uint8_t>(piece, piece + sizeof piece))},
               {"private", 1}};
  // The info hash is the SHA-1 of exactly these bytes, so the same string is hashed and placed in
  // the file.
  std::string info_b = Bencode(info);
  t.info_hash = Sha1Hex(info_b);
  // The outer dictionary is put together by hand and must keep its keys sorted: "creation date"
  // before "info".
  t.data = "d13:creation datei1700000000e4:info" + info_b + "e";
  return t;
}

// The same seed gives the same hash, so a test can add a duplicate on purpose. The seed is also
// the display name and goes into the link unescaped, so it must hold only characters allowed
// there. info_hash may be null.
std::string FakeMagnet(const std::string& seed, std::string* info_hash) {
  std::string hash = Sha1Hex("vc-fake-magnet:" + seed);
  if (info_hash) *info_hash = hash;
  return "magnet:?xt=urn:btih:" + hash + "&dn=" + seed;
}

}  // namespace vc::testing
