/*
 * Assembles the host context in one pass from compiled-in constants, build configuration and
 * generated tables: first the configuration with its single window, then assets, icon, package
 * data and permissions.
 */
#include "main/context.hpp"

#include <span>

#include "assets/asset_table.hpp"
#include "build_config.hpp"

namespace kestrova::icons {
// The extern is needed because a const at namespace scope otherwise has internal linkage.
extern const std::span<const unsigned char> window_icon_rgba;  // 32 x 32 RGBA, generated from host/icons
}

namespace kestrova_desktop_syncer {

kestrova::shell::HostContext make_context() {
  using namespace kestrova;
  shell::HostContext context;
  shell::Config& config = context.config;
  config.product_name = kProductName;
  config.version = std::string(build_config::kVersion);
  config.identifier = kIdentifier;
  shell::WindowConfig window;
  window.label = "main";
  window.url = "index.html";
  window.title = kProductName;
  // Stores a copy, so the window's fields have to be set before this.
  config.windows.push_back(window);
  if (!build_config::kUpdateEndpoint.empty()) config.updater.endpoints.emplace_back(build_config::kUpdateEndpoint);
  config.updater.pubkey = std::string(build_config::kUpdatePubkey);

  context.assets = &assets::app_assets;
  // The width and height must match the pixel data behind the span.
  context.default_icon = {icons::window_icon_rgba, 32, 32};
  context.package = {kProductName, std::string(build_config::kVersion), "quorvel.srl",
                     "Syncs products from Shopify to Webflow", kPackageName};
  context.permissions = permissions::app_permission_table();
  return context;
}

}  // namespace kestrova_desktop_syncer
