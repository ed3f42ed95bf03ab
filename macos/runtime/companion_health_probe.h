// The controller's own look at a companion: is "/healthz" answering, and
// which version does "/v1/runtime" report.
#pragma once

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

namespace vc::macos::runtime {

// One GET "/healthz" through a fresh client: true for a success status with
// a readable reply ("ok" a truth value, "ts" a text), whatever "ok" says.
QCoro::Task<bool> probeHealthz(QUrl baseURL, std::chrono::milliseconds limit);

// identity.agent_version of "/v1/runtime", trimmed; absent on any failure or
// when blank. Every other key of the reply is ignored.
QCoro::Task<std::optional<QString>> fetchAgentVersion(QUrl baseURL, std::chrono::milliseconds limit);

}  // namespace vc::macos::runtime
