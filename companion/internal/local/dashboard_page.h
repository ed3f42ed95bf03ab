// The browser dashboard page (webui/index.html), compiled into the program.
#pragma once

#include <string_view>

namespace vc::local {

std::string_view DashboardIndexHtml();

}  // namespace vc::local
