// Request bodies of the admin API that carry one text member, such as
// {"client_id": "..."}: keys match without regard to letter case, unknown keys
// are ignored, a null member or a null body leave the text empty, and any
// other JSON type is an error.
#pragma once

#include <string>
#include <string_view>

#include "companion/internal/base/error.h"

namespace vc::local {

base::Result<std::string> DecodeTextMember(std::string_view body, std::string_view key);

}  // namespace vc::local
