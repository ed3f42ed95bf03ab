// The admin API's request records and their readers. A reader's error text
// is the refusal the route answers with (status 400).
//
// The one-member bodies ({"client_id": "..."} and the like) match keys without
// regard to letter case, ignore unknown keys, leave the text empty for a null
// member or a null body, and refuse any other JSON type.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "companion/internal/base/error.h"
#include "companion/internal/config/config.h"

namespace vc::adminapi {

// "/v1/pairing/begin": optional body {"display_name"}.
struct BeginPairingRequest {
  std::string display_name;  // may be empty
};
// "/v1/pairing/reset": optional body {"reason"}.
struct ResetPairingRequest {
  std::string reason;  // may be empty
};
// "/v1/clients/probe": optional body {"client_id"}; empty probes every client.
struct ProbeClientsRequest {
  std::string client_id;
};
// "/v1/clients/delete": required body {"client_id"}, not empty.
struct DeleteClientRequest {
  std::string client_id;
};
// "/v1/config/display-name": required body {"name"}, not empty (blanks are
// left for the runtime to refuse).
struct DisplayNameRequest {
  std::string name;
};

// The optional-body readers: an empty body is an empty record, anything
// that does not decode is "invalid json body".
base::Result<BeginPairingRequest> ReadBeginPairing(std::string_view body);
base::Result<ResetPairingRequest> ReadResetPairing(std::string_view body);
base::Result<ProbeClientsRequest> ReadProbeClients(std::string_view body);
// Empty body: "request body required"; no usable id: "client_id is required".
base::Result<DeleteClientRequest> ReadDeleteClient(std::string_view body);
// Empty body: "request body required"; no usable name: "name is required".
base::Result<DisplayNameRequest> ReadDisplayName(std::string_view body);
// "/v1/clients/save": a client record. Empty body: "request body required";
// a body that does not decode: "invalid client config: " and the cause.
// Capabilities the body leaves out stay null, so the save can fill them.
base::Result<config::ClientConfig> ReadSaveClient(std::string_view body);

// "/v1/diagnostics?limit=": a decimal integer with an optional sign above 0,
// else the default of 50.
inline constexpr int64_t kDefaultEventLimit = 50;
int64_t ReadEventLimit(std::string_view text);

// One text member of a JSON object body (see the rules above).
base::Result<std::string> DecodeTextMember(std::string_view body, std::string_view key);

}  // namespace vc::adminapi
