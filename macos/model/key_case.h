// The key conversions between the companion's snake_case wire keys and the
// records' lower camel case field names.
#pragma once

#include <QString>

namespace vc::macos::model {

// "last_ok_at" -> "lastOkAt"; a key without an inner underscore stays as it is;
// leading and trailing underscores are kept.
QString camelFromSnakeCase(const QString& key);

// "displayName" -> "display_name", "clientID" -> "client_id".
QString snakeFromCamelCase(const QString& name);

}  // namespace vc::macos::model
