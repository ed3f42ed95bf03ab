/*
 * Answers the admin service's calls from a few fields in memory, with no network access of its
 * own. The constructor seeds one unreachable client and three diagnostic events, and later calls
 * read and change that same state, so a save, probe or reset shows up in the next snapshot.
 * Pairing moves from unpaired to pending in BeginPairing, from pending to paired after enough
 * calls to PollPairing, and back through ResetPairing. The methods that touch the shared fields
 * hold one mutex while they do, and the two private helpers rely on their caller for that.
 */
#include "companion/internal/local/webui/browser_test/in_memory_runtime.h"

#include <cstdio>

#include "companion/internal/base/instant.h"
#include "companion/internal/base/text.h"

namespace vc::local::testing {

InMemoryRuntime::InMemoryRuntime(std::string pairing, int approve_after)
    : pairing_status_(std::move(pairing)), approve_after_(approve_after) {
  // The companion id is set only while paired and the code only while pending; the pairing methods
  // below keep to the same rule. Any other status starts with both empty.
  if (pairing_status_ == "paired") companion_id_ = "cmp_7f3a9c21";
  if (pairing_status_ == "pending") code_ = "QRX-482";
  config::ClientConfig c;
  c.id = "a1b2c3d4e5f60718";
  c.label = "Living room qBittorrent";
  c.type = "qbittorrent";
  c.host_kind = "local";
  c.host = "localhost";
  c.port = 8080;
  c.username = "admin";
  c.password = "stored-secret";
  c.auth_state = "unreachable";
  c.last_error = "dial tcp 127.0.0.1:8080: connect: connection refused";
  clients_.push_back(std::move(c));
  // No lock is needed for these calls, as no other thread can have the object during construction.
  Event("info", "runtime.started", "companion runtime started");
  Event("warn", "client.probe", "client a1b2c3d4e5f60718 is unreachable");
  // A message made of markup: a page that inserts it as HTML instead of text would run the handler
  // and set window.__injected.
  Event("error", "session.command.error", "<img src=x onerror=\"window.__injected=1\">");
}

// Takes no lock itself. The service methods call it with mu_ held, and locking that non-recursive
// mutex again would be undefined behaviour. Ids start at 1 and rise in the order of the list, so
// the oldest event stays first.
void InMemoryRuntime::Event(std::string level, std::string code, std::string message) {
  config::DiagEvent e;
  e.id = next_event_id_++;
  e.level = std::move(level);
  e.code = std::move(code);
  e.message = std::move(message);
  e.occurred_at = base::SystemNow();
  events_.push_back(std::move(e));
}

// The caller must hold mu_. The pairing id and code are filled in only while a code exists, so a
// paired or reset state carries neither.
config::PairingState InMemoryRuntime::PairingLocked() const {
  config::PairingState p;
  p.status = pairing_status_;
  if (!code_.empty()) {
    p.pairing_id = "pr_0001";
    p.code = code_;
  }
  return p;
}

Result<adminapi::Snapshot> InMemoryRuntime::RuntimeSnapshot(const Context&) {
  std::lock_guard lk(mu_);
  adminapi::Snapshot s;
  s.state = adminapi::State::kRunning;
  s.admin_address = "127.0.0.1:46901";
  s.identity.companion_id = companion_id_;
  s.identity.display_name = display_name_;
  s.identity.platform = "linux_desktop";
  s.identity.agent_version = "0.0.0-test";
  s.identity.pairing = PairingLocked();
  s.clients = clients_;
  return s;
}

Result<adminapi::HealthSummary> InMemoryRuntime::Health(const Context&) {
  std::lock_guard lk(mu_);
  const bool paired = pairing_status_ == "paired";
  adminapi::HealthSummary h;
  h.status = paired ? "healthy" : "setup_required";
  h.checked_at = base::SystemNow();
  h.connection.mode = paired ? "local_and_relay_ready" : "setup_required";
  h.connection.presence_state = paired ? adminapi::PresenceState::kConnected : adminapi::PresenceState::kDisconnected;
  h.connection.local_listener_ready = true;
  h.connection.local_candidate_count = 2;
  h.pairing.status = pairing_status_;
  h.pairing.trust_owner_known = paired;
  for (const auto& c : clients_) {
    h.clients.clients.push_back({c.id, c.label, c.type, c.auth_state, c.last_ok_at, ""});
    // The comparison adds 0 or 1. Only "ok" counts as healthy, so "unknown" falls under degraded
    // along with "unreachable": the seeded client gives healthy 0 and degraded 1, and after a
    // probe 1 and 0.
    h.clients.healthy += c.auth_state == "ok";
  }
  h.clients.total = static_cast<int64_t>(clients_.size());
  h.clients.degraded = h.clients.total - h.clients.healthy;
  return h;
}

Result<adminapi::EventList> InMemoryRuntime::DiagEvents(const Context&, int64_t limit) {
  std::lock_guard lk(mu_);
  // Picks the newest events while keeping them oldest first: with 3 events and a limit of 2, first
  // is 1 and the second and third are returned. The comparison comes before the subtraction
  // because an unsigned difference would wrap when fewer events exist than asked for.
  size_t first = events_.size() > static_cast<size_t>(limit) ? events_.size() - static_cast<size_t>(limit) : 0;
  return adminapi::EventList::Of({events_.begin() + static_cast<long>(first), events_.end()});
}

// A fixed answer that ignores the pairing status; it reads no shared field, so it takes no lock.
Result<adminapi::BackendStatus> InMemoryRuntime::Backend(const Context&) {
  adminapi::BackendStatus b;
  b.presence_state = adminapi::PresenceState::kConnected;
  return b;
}

Result<config::PairingState> InMemoryRuntime::BeginPairing(const Context&, const adminapi::BeginPairingRequest& r) {
  std::lock_guard lk(mu_);
  if (pairing_status_ == "paired") return Error::New("companion is already paired");
  // Beginning again while pending changes nothing: the same code comes back, the poll count goes
  // on and the display name in the request is ignored.
  if (pairing_status_ != "pending") {
    if (!base::TrimSpace(r.display_name).empty()) display_name_ = base::TrimSpace(r.display_name);
    pairing_status_ = "pending";
    code_ = "QRX-482";
    // Starts the count afresh, since ResetPairing leaves it alone and polls from an earlier round
    // would otherwise bring the approval forward.
    polls_ = 0;
    Event("info", "pairing.begin", "pairing started");
  }
  return PairingLocked();
}

Result<config::PairingState> InMemoryRuntime::PollPairing(const Context&) {
  std::lock_guard lk(mu_);
  // The order of the test matters: polls count only while pending. With approve_after 2, the first
  // poll makes the count 1 and stays pending, the second makes it 2 and completes the pairing. A
  // value of 1 or less approves on the first poll.
  if (pairing_status_ == "pending" && ++polls_ >= approve_after_) {
    pairing_status_ = "paired";
    companion_id_ = "cmp_7f3a9c21";
    code_.clear();
    Event("info", "pairing.completed", "pairing completed");
  }
  return PairingLocked();
}

// Works from any status, and keeps the clients, the display name and the earlier events.
Result<config::PairingState> InMemoryRuntime::ResetPairing(const Context&, const adminapi::ResetPairingRequest& r) {
  std::lock_guard lk(mu_);
  pairing_status_ = "unpaired";
  code_.clear();
  companion_id_.clear();
  Event("warn", "pairing.reset", "pairing reset: " + (r.reason.empty() ? std::string("operator_requested") : r.reason));
  return PairingLocked();
}

Result<std::vector<config::ClientConfig>> InMemoryRuntime::ProbeClients(const Context&,
                                                                         const adminapi::ProbeClientsRequest& r) {
  std::lock_guard lk(mu_);
  // An empty id selects every client, and starting from true means that an empty list is then no
  // error. No connection is attempted: each selected client simply becomes "ok".
  bool found = r.client_id.empty();
  for (auto& c : clients_) {
    if (!r.client_id.empty() && c.id != r.client_id) continue;
    found = true;
    c.auth_state = "ok";
    c.last_ok_at = base::SystemNow();
    c.last_error.clear();
  }
  if (!found) return Error::New("client " + r.client_id + " is not configured");
  // The whole list is returned, even when a single client was probed.
  return clients_;
}

Result<config::ClientConfig> InMemoryRuntime::SaveClient(const Context&, const config::ClientConfig& client) {
  config::ClientConfig rec = client;
  std::lock_guard lk(mu_);
  if (base::TrimSpace(rec.id).empty()) {
    char buf[17];
    // Sixteen hex digits and the terminator fill the buffer exactly; the first generated id is
    // fifteen zeros and a 1. The id is made before the host check so that the error can name it,
    // which means a rejected save still uses up a number.
    std::snprintf(buf, sizeof buf, "%016x", next_client_++);
    rec.id = buf;
  }
  if (base::TrimSpace(rec.host).empty()) return Error::New("client " + rec.id + " host is required");
  if (rec.auth_state.empty()) rec.auth_state = "unknown";
  // A known id replaces the whole stored record, so apart from the password, fields left blank in
  // the request become blank in the store. An id that matches nothing is added as a new client
  // under that id.
  for (auto& stored : clients_) {
    if (stored.id != rec.id) continue;
    if (rec.password.empty()) rec.password = stored.password;  // empty keeps the stored one
    stored = rec;
    Event("info", "client.saved", "client saved");
    return rec;
  }
  clients_.push_back(rec);
  Event("info", "client.saved", "client saved");
  return rec;
}

Error InMemoryRuntime::DeleteClient(const Context&, const adminapi::DeleteClientRequest& r) {
  std::lock_guard lk(mu_);
  // Ids must match exactly, and deleting the same client twice fails the second time. Unlike a
  // save, a deletion records no event.
  auto erased = std::erase_if(clients_, [&](const config::ClientConfig& c) { return c.id == r.client_id; });
  if (erased == 0) return Error::New("client " + r.client_id + " not found");
  return {};
}

Error InMemoryRuntime::UpdateDisplayName(const Context&, const adminapi::DisplayNameRequest& r) {
  std::string trimmed = base::TrimSpace(r.name);
  // A blank name is refused here, whereas BeginPairing accepts one and keeps the current name.
  if (trimmed.empty()) return Error::New("display name is required");
  std::lock_guard lk(mu_);
  display_name_ = trimmed;
  return {};
}

}  // namespace vc::local::testing
