// The login item, Linux form: an XDG autostart entry, "$XDG_CONFIG_HOME/autostart/{product name}.desktop"
// (default ~/.config/autostart), that starts the application's executable with "--auto" when the user logs in.
// `enable` writes it, `disable` removes it, `is_enabled` tells whether it is there. Nothing is written at start.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/service.hpp"
#include "shell/context.hpp"

namespace kestrova::services {

struct AutostartOptions {
  std::string product_name;
  std::vector<std::string> args = {"--auto"};
  std::string executable;  // empty: the running executable's bundle, links resolved
};

std::unique_ptr<bridge::Service> make_autostart_service(AutostartOptions options);
// As the host registers it: named after the product, "--auto", the running executable.
std::unique_ptr<bridge::Service> make_autostart_service(const shell::Config& config);

// The text of the autostart entry that runs `program` with `args`; the Exec line quotes and escapes each
// argument as desktop entries require, so any path (spaces, quotes, "%", "$", backslashes) survives.
std::string autostart_entry(std::string_view name, std::string_view program, const std::vector<std::string>& args);

}  // namespace kestrova::services
