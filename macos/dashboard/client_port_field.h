// The client editor's port field rules: what a typed text keeps, and which
// texts are a port.
#pragma once

#include <QString>

#include <optional>

namespace vc::macos::dashboard::ClientPortField {

// A base-10 integer with an optional sign and ASCII digits only, from 1 to
// 65535 ("00080" is 80); anything else, the empty text included, is no port.
std::optional<quint16> parsedPort(const QString& text);

// Keeps the first five characters with a numeric value (any script's digits
// pass here; only ASCII digits parse as a port).
QString filteredText(const QString& text);

}  // namespace vc::macos::dashboard::ClientPortField
