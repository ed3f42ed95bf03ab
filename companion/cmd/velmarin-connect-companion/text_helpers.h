// Small texts the screens are made of: words for people, client names and
// addresses, moments in local time, the dashboard address to show.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "companion/internal/base/instant.h"
#include "companion/internal/config/config.h"

namespace vc::cmd {

// The first text that is not blank, trimmed; "" when all are blank.
std::string FirstNonEmpty(std::initializer_list<std::string_view> texts);
// "linux_headless" -> "Linux Headless", "qbittorrent" -> "qBittorrent", blank -> "unknown".
std::string HumanizeSlug(std::string_view text);
// Trimmed label, else trimmed id, else "unnamed client".
std::string ClientDisplayName(const config::ClientConfig& c);
// "http[s]://host:port".
std::string ClientEndpoint(const config::ClientConfig& c);
// "never" when unset, else "YYYY-MM-DD HH:MM:SS ZONE" in local time.
std::string FormatMoment(base::Instant t);
// "0.0.0.0" or "::", with or without brackets.
bool IsWildcardListenHost(std::string_view host);
// The dashboard address as the user should type it.
std::string ResolvedAdminUIDisplay(std::string_view address);
// "http://" + the trimmed listen address, or "" when it is blank.
std::string AdminURLOf(std::string_view listen_address);

}  // namespace vc::cmd
