// The controller's own look at a companion: is "/healthz" answering, and
// which version does "/v1/runtime" report.
#pragma once

#include "macos/model/companion_api.h"

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

namespace vc::macos::runtime {

// One "/healthz" through a fresh admin API client: true for any readable
// reply, whatever its "ok" says.
QCoro::Task<bool> probeHealthz(QUrl baseURL, model::CompanionApiLimits limits);

// Whether something other than a companion holds the admin address: it
// answers "/healthz" with anything but the companion's reply, or accepts a
// connection and gives no HTTP answer in time. False when nothing listens.
QCoro::Task<bool> probeForeignProgram(QUrl baseURL, model::CompanionApiLimits limits);

// identity.agent_version of "/v1/runtime", trimmed; absent on any failure or
// when blank. Every other key of the reply is ignored, so a snapshot the app
// could not read whole still gives its version.
QCoro::Task<std::optional<QString>> fetchAgentVersion(QUrl baseURL, std::chrono::milliseconds limit);

}  // namespace vc::macos::runtime
