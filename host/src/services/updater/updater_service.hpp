// The update service: `check` reads the maker's release description and keeps a newer release under a resource
// id; `download_and_install` downloads that release's archive into memory (progress on the page's channel),
// verifies its minisign signature and only then installs it over the application bundle. A transfer fails once
// no byte has moved for 30 seconds, and stops at once when the host ends.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "bridge/service.hpp"
#include "services/http/curl.hpp"
#include "shell/context.hpp"
#include "updater/archive.hpp"

namespace kestrova::services {

struct UpdaterOptions {
  shell::UpdaterConfig config;   // endpoints and public key
  std::string current_version;   // the running version, a semantic version
  std::string target;            // empty: the running system's ("linux-x86_64")
  std::string install_path;      // empty: the bundle of the running executable
  updater::SizeLimits limits;    // the largest description, archive and unpacked executable taken
  std::chrono::seconds stall = curl::kStallTime;  // how long a transfer may move no byte
};

std::unique_ptr<bridge::Service> make_updater_service(UpdaterOptions options);

// The service as the host registers it: the configuration's endpoints and key, the running system's target and
// the running executable as the bundle. The environment variable KESTROVA_UPDATE_INSTALL_PATH, set only by
// tests, names another file to install over, so that no test replaces a real binary.
std::unique_ptr<bridge::Service> make_updater_service(const shell::Config& config);

}  // namespace kestrova::services
