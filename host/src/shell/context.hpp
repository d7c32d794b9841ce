// The compiled-in context the shell runs with: configuration, the web interface's files, the default window icon,
// the package information and the permission table. Built once at start, read-only afterwards.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "assets/asset_table.hpp"
#include "permissions/permission_table.hpp"

namespace kestrova::shell {

struct WindowConfig {
  std::string label = "main";
  std::string url = "index.html";
  std::string title;
  double width = 800;
  double height = 600;
  bool center = true;
  bool resizable = false;
  bool decorations = false;
  bool visible = true;
  bool focused = true;
};

struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::string pubkey;
};

struct Config {
  std::string product_name;
  std::string version;
  std::string identifier;  // names the per-user data directory
  std::vector<WindowConfig> windows;
  UpdaterConfig updater;
};

struct PackageInfo {
  std::string name;
  std::string version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct Icon {
  std::span<const unsigned char> rgba;  // 8 bits per channel
  int width = 0;
  int height = 0;
};

struct HostContext {
  Config config;
  const assets::AssetTable* assets = nullptr;
  Icon default_icon;
  PackageInfo package;
  permissions::PermissionTable permissions;
};

}  // namespace kestrova::shell
