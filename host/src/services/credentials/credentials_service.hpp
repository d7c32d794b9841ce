// The credential store: one secret text per name, kept in the desktop's Secret Service (the user's keyring) under
// the application's own schema. The page keeps its sign-in record and the sites' Webflow tokens there.
//   get {name} -> the text, or null when there is none
//   set {name, value} -> null; replaces an earlier value
//   delete {name} -> null; nothing to delete is not an error
// A keyring that cannot be reached (no Secret Service, locked and not unlocked) is an error reply; secrets are
// never written anywhere else and never logged.
#pragma once

#include <memory>
#include <string>

#include "bridge/service.hpp"

namespace kestrova::services {

std::unique_ptr<bridge::Service> make_credentials_service(std::string product_name);

}  // namespace kestrova::services
