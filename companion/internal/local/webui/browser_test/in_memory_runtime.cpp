#include "companion/internal/local/webui/browser_test/in_memory_runtime.h"

#include <cstdio>

#include "companion/internal/base/instant.h"
#include "companion/internal/base/text.h"

namespace vc::local::testing {
namespace {

using base::Error;
using base::OrderedJson;

std::string Now() { return base::FormatRFC3339(base::SystemNow()); }

std::string Text(const OrderedJson& v) { return base::WriteJson(v); }

}  // namespace

InMemoryRuntime::InMemoryRuntime(std::string pairing, int approve_after)
    : pairing_status_(std::move(pairing)), approve_after_(approve_after) {
  if (pairing_status_ == "paired") companion_id_ = "cmp_7f3a9c21";
  if (pairing_status_ == "pending") code_ = "QRX-482";
  clients_.push_back(OrderedJson{{"id", "a1b2c3d4e5f60718"},
                                 {"label", "Living room qBittorrent"},
                                 {"type", "qbittorrent"},
                                 {"host_kind", "local"},
                                 {"host", "localhost"},
                                 {"port", 8080},
                                 {"username", "admin"},
                                 {"use_tls", false},
                                 {"insecure_skip_verify", false},
                                 {"auth_state", "unreachable"},
                                 {"last_ok_at", "0001-01-01T00:00:00Z"},
                                 {"last_error", "dial tcp 127.0.0.1:8080: connect: connection refused"}});
  passwords_.push_back("stored-secret");
  Event("info", "runtime.started", "companion runtime started");
  Event("warn", "client.probe", "client a1b2c3d4e5f60718 is unreachable");
  Event("error", "session.command.error", "<img src=x onerror=\"window.__injected=1\">");
}

void InMemoryRuntime::Event(std::string level, std::string code, std::string message) {
  events_.push_back(OrderedJson{{"id", next_event_id_++},
                                {"level", std::move(level)},
                                {"code", std::move(code)},
                                {"message", std::move(message)},
                                {"occurred_at", Now()}});
}

OrderedJson InMemoryRuntime::PairingJson() const {
  OrderedJson p{{"status", pairing_status_}};
  if (!code_.empty()) {
    p["pairing_id"] = "pr_0001";
    p["code"] = code_;
  }
  p["expires_at"] = "0001-01-01T00:00:00Z";
  p["access_token_expires_at"] = "0001-01-01T00:00:00Z";
  p["refresh_token_expires_at"] = "0001-01-01T00:00:00Z";
  return p;
}

OrderedJson InMemoryRuntime::SnapshotLocked() const {
  OrderedJson identity{{"companion_id", companion_id_},
                       {"display_name", display_name_},
                       {"platform", "linux_desktop"},
                       {"agent_version", "0.0.0-test"},
                       {"pairing", PairingJson()}};
  return OrderedJson{
      {"state", "running"}, {"identity", identity}, {"clients", clients_}, {"admin_address", "127.0.0.1:46901"}};
}

OrderedJson InMemoryRuntime::HealthLocked() const {
  const bool paired = pairing_status_ == "paired";
  OrderedJson clients = OrderedJson::array();
  int healthy = 0;
  for (const auto& c : clients_) {
    healthy += c.value("auth_state", "") == "ok";
    clients.push_back(OrderedJson{{"id", c["id"]},
                                  {"label", c["label"]},
                                  {"type", c["type"]},
                                  {"auth_state", c["auth_state"]},
                                  {"last_ok_at", c["last_ok_at"]}});
  }
  OrderedJson connection{{"mode", paired ? "local_and_relay_ready" : "setup_required"},
                         {"presence_state", paired ? "connected" : "disconnected"},
                         {"local_listener_ready", true},
                         {"local_candidate_count", 2},
                         {"last_connect_at", "0001-01-01T00:00:00Z"},
                         {"last_disconnect_at", "0001-01-01T00:00:00Z"}};
  return OrderedJson{{"status", paired ? "healthy" : "setup_required"},
                     {"checked_at", Now()},
                     {"connection", connection},
                     {"pairing", OrderedJson{{"status", pairing_status_}, {"trust_owner_known", paired}}},
                     {"clients", OrderedJson{{"total", clients_.size()},
                                             {"healthy", healthy},
                                             {"degraded", static_cast<int>(clients_.size()) - healthy},
                                             {"unknown", 0},
                                             {"clients", clients}}},
                     {"recent_errors", OrderedJson::array()}};
}

base::Result<std::string> InMemoryRuntime::SaveClient(const std::string& body) {
  auto doc = base::ParseJson(body);
  if (!doc.ok() || !doc->is_object()) return Error::New("invalid client config: " + doc.error().Text());
  OrderedJson rec = *doc;
  std::lock_guard lk(mu_);
  std::string id = rec.value("id", "");
  if (base::TrimSpace(id).empty()) {
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016x", next_client_++);
    id = buf;
  }
  rec["id"] = id;
  if (base::TrimSpace(rec.value("host", "")).empty()) return Error::New("client " + id + " host is required");
  if (rec.value("auth_state", "").empty()) rec["auth_state"] = "unknown";
  if (!rec.contains("last_ok_at")) rec["last_ok_at"] = "0001-01-01T00:00:00Z";
  std::string password = rec.value("password", "");
  rec.erase("password");
  rec.erase("api_key");
  for (size_t i = 0; i < clients_.size(); ++i) {
    if (clients_[i]["id"] == id) {
      clients_[i] = rec;
      if (!password.empty()) passwords_[i] = password;  // empty keeps the stored one
      Event("info", "client.saved", "client saved");
      return Text(rec);
    }
  }
  clients_.push_back(rec);
  passwords_.push_back(password);
  Event("info", "client.saved", "client saved");
  return Text(rec);
}

Handlers InMemoryRuntime::MakeHandlers() {
  Handlers h;
  h.SnapshotJSON = [this](const Context&) -> base::Result<std::string> {
    std::lock_guard lk(mu_);
    return Text(SnapshotLocked());
  };
  h.HealthSummaryJSON = [this](const Context&) -> base::Result<std::string> {
    std::lock_guard lk(mu_);
    return Text(HealthLocked());
  };
  h.DiagEventsJSON = [this](const Context&, int64_t limit) -> base::Result<std::string> {
    std::lock_guard lk(mu_);
    OrderedJson list = OrderedJson::array();
    size_t first = events_.size() > static_cast<size_t>(limit) ? events_.size() - static_cast<size_t>(limit) : 0;
    for (size_t i = first; i < events_.size(); ++i) list.push_back(events_[i]);
    return Text(list);
  };
  h.BackendStatusJSON = [](const Context&) -> base::Result<std::string> {
    return std::string(R"({"presence_state":"connected"})");
  };
  h.BeginPairingJSON = [this](const Context&, const std::string& name) -> base::Result<std::string> {
    std::lock_guard lk(mu_);
    if (pairing_status_ == "paired") return Error::New("companion is already paired");
    if (pairing_status_ != "pending") {
      if (!base::TrimSpace(name).empty()) display_name_ = base::TrimSpace(name);
      pairing_status_ = "pending";
      code_ = "QRX-482";
      polls_ = 0;
      Event("info", "pairing.begin", "pairing started");
    }
    return Text(PairingJson());
  };
  h.PollPairingJSON = [this](const Context&) -> base::Result<std::string> {
    std::lock_guard lk(mu_);
    if (pairing_status_ == "pending" && ++polls_ >= approve_after_) {
      pairing_status_ = "paired";
      companion_id_ = "cmp_7f3a9c21";
      code_.clear();
      Event("info", "pairing.completed", "pairing completed");
    }
    return Text(PairingJson());
  };
  h.ResetPairingJSON = [this](const Context&, const std::string& reason) -> base::Result<std::string> {
    std::lock_guard lk(mu_);
    pairing_status_ = "unpaired";
    code_.clear();
    companion_id_.clear();
    Event("warn", "pairing.reset", "pairing reset: " + (reason.empty() ? std::string("operator_requested") : reason));
    return Text(PairingJson());
  };
  h.ProbeClientsJSON = [this](const Context&, const std::string& id) -> base::Result<std::string> {
    std::lock_guard lk(mu_);
    bool found = id.empty();
    for (auto& c : clients_) {
      if (!id.empty() && c["id"] != id) continue;
      found = true;
      c["auth_state"] = "ok";
      c["last_ok_at"] = Now();
      c.erase("last_error");
    }
    if (!found) return Error::New("client " + id + " is not configured");
    return Text(clients_);
  };
  h.SaveClientJSON = [this](const Context&, const std::string& body) { return SaveClient(body); };
  h.DeleteClientJSON = [this](const Context&, const std::string& id) -> base::Result<std::string> {
    std::lock_guard lk(mu_);
    for (size_t i = 0; i < clients_.size(); ++i) {
      if (clients_[i]["id"] != id) continue;
      clients_.erase(clients_.begin() + static_cast<long>(i));
      passwords_.erase(passwords_.begin() + static_cast<long>(i));
      return Text(OrderedJson{{"deleted", id}});
    }
    return Error::New("client " + id + " not found");
  };
  h.UpdateDisplayName = [this](const Context&, const std::string& name) -> Error {
    std::string trimmed = base::TrimSpace(name);
    if (trimmed.empty()) return Error::New("display name is required");
    std::lock_guard lk(mu_);
    display_name_ = trimmed;
    return {};
  };
  return h;
}

}  // namespace vc::local::testing
