// A stand-in for the companion runtime behind the admin server, holding its
// state in memory: identity, pairing (approved after a few polls), clients
// and diagnostic events. For the dashboard's browser test only.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "companion/internal/base/json.h"
#include "companion/internal/local/handlers.h"

namespace vc::local::testing {

class InMemoryRuntime {
 public:
  // pairing: "paired", "pending" or "unpaired". A pending pairing is approved
  // on the `approve_after`-th poll.
  InMemoryRuntime(std::string pairing, int approve_after);

  Handlers MakeHandlers();

 private:
  base::OrderedJson PairingJson() const;
  base::OrderedJson SnapshotLocked() const;
  base::OrderedJson HealthLocked() const;
  void Event(std::string level, std::string code, std::string message);
  base::Result<std::string> SaveClient(const std::string& body);

  mutable std::mutex mu_;
  std::string display_name_ = "Studio Mac";
  std::string companion_id_;
  std::string pairing_status_;
  std::string code_;
  int approve_after_;
  int polls_ = 0;
  std::vector<base::OrderedJson> clients_;  // as served: no password, no api_key
  std::vector<std::string> passwords_;      // beside clients_, never served
  std::vector<base::OrderedJson> events_;
  int next_event_id_ = 1;
  int next_client_ = 1;
};

}  // namespace vc::local::testing
