// The URL scope of the HTTP commands: which addresses a request may go to.
#pragma once

#include <string_view>

#include "permissions/permission_table.hpp"

namespace kestrova::permissions {

// Whether `url` matches an allow pattern of `scope` and no deny pattern. Each pattern is tried against the URL
// and, when the URL ends with "/", against the URL without that "/". No scope admits nothing.
bool url_admitted(const ScopeSet* scope, std::string_view url);

}  // namespace kestrova::permissions
