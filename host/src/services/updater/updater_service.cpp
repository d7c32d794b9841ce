/*
 * Answers the page's update commands in two steps joined by a resource id. `check` asks the
 * endpoints for a release description and, if its version is newer, stores the version and archive
 * as a `PendingUpdate`; `download_and_install` is given only that id, so the URL and signature
 * come from the host's own record and not from the page. `init` must run before either command, as
 * it parses the running version and settles the install path. Both commands run on workers and
 * hand `ending_` to their transfers, which is how `shutdown` reaches them.
 */
#include "services/updater/updater_service.hpp"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>

#include "platform/dirs.hpp"
#include "services/http/curl.hpp"
#include "services/updater/download.hpp"
#include "updater/archive.hpp"
#include "updater/install.hpp"
#include "updater/minisign.hpp"
#include "updater/release.hpp"

namespace kestrova::services {

namespace {

using bridge::CommandError;
using bridge::Json;
using bridge::Request;
using updater::size_text;
using updater_http::GetResult;

bool success(long status) { return status >= 200 && status <= 299; }

// A release found by a check, kept for the page under its rid until it is installed or closed.
class PendingUpdate final : public bridge::Resource {
 public:
  PendingUpdate(std::string version, updater::ReleaseArchive archive)
      : version(std::move(version)), archive(std::move(archive)) {}
  // Constant, so that what is installed later is what the check found.
  const std::string version;
  const updater::ReleaseArchive archive;
};

class UpdaterService final : public bridge::Service {
 public:
  explicit UpdaterService(UpdaterOptions options) : Service("updater"), options_(std::move(options)) {
    // Settled here rather than in `init`, so an empty target never reaches `archive_for`.
    if (options_.target.empty()) options_.target = updater::current_target();
    on("check", [this](Request& request) { return check(request); }, bridge::RunsOn::worker);
    on("download_and_install", [this](Request& request) { return download_and_install(request); },
       bridge::RunsOn::worker);
  }

  // A running version that does not parse ends the start-up. The executable to update is the one this process
  // started from, found once here; the staging files of an install that was killed are removed.
  void init(bridge::Runtime&) override {
    current_ = updater::Version::parse(options_.current_version);
    if (options_.install_path.empty())
      options_.install_path = updater::bundle_path(platform::installed_executable());
    if (!options_.install_path.empty()) updater::remove_abandoned_staging(options_.install_path);
  }

  // The host is ending: a transfer under way stops at once.
  void shutdown() override { ending_ = true; }

 private:
  std::string user_agent() const { return "kestrova-updater/" + options_.current_version; }

  // Builds the one answer shape for every outcome of a check. Missing values become null instead
  // of being left out, so the page finds the same six keys whether or not there is an update.
  Json reply(std::optional<std::uint32_t> rid, bool available, const std::string& version,
             const std::optional<std::string>& date, const std::optional<std::string>& body) const {
    Json info = Json::object();
    info["rid"] = rid ? Json(*rid) : Json(nullptr);
    info["available"] = available;
    info["currentVersion"] = options_.current_version;
    info["version"] = version;
    info["date"] = date ? Json(*date) : Json(nullptr);
    info["body"] = body ? Json(*body) : Json(nullptr);
    return info;
  }

  bridge::Response check(Request& request) {
    if (options_.config.endpoints.empty()) throw CommandError("Updater does not have any endpoints set.");
    std::optional<updater::Release> release;
    const std::uint64_t limit = options_.limits.description;
    // Endpoints are tried in order and the first usable answer ends the search: if the first gives
    // 404 and the second 200, the second is read and a third is not contacted. An oversized
    // description is different, as it fails the whole check.
    for (const std::string& endpoint : options_.config.endpoints) {
      std::string body;
      const GetResult result = updater_http::run(
          {endpoint, "application/json", user_agent(), limit, nullptr,
           [&](std::span<const std::uint8_t> chunk) { body.append(chunk.begin(), chunk.end()); }, &ending_,
           options_.stall});
      if (result.too_large) throw CommandError("the release description is larger than " + size_text(limit));
      // Must come before the transport error is looked at: a cancelled transfer carries one too,
      // and the loop would go on to the next endpoint while the host is ending.
      if (ending_) throw CommandError("the update check was cancelled");
      if (result.transport_error || !success(result.status)) continue;
      // 204 counts as a success but has no body to parse, so it is answered before
      // `Release::read`. It means no update, and the running version is reported as the latest.
      if (result.status == 204) return reply(std::nullopt, false, options_.current_version, std::nullopt, std::nullopt);
      release = updater::Release::read(body);
      break;
    }
    if (!release) throw CommandError("Could not fetch a valid release JSON from the remote");

    const std::string version = release->version.to_string();
    // Strictly newer only: with 1.4.0 running, a release 1.4.0 or 1.3.9 is reported with
    // `available` false and no rid. The archive for this target is looked up only after this test.
    if (!(release->version > current_)) return reply(std::nullopt, false, version, release->pub_date, release->notes);
    const updater::ReleaseArchive& archive = release->archive_for(options_.target);
    const std::uint32_t rid = request.runtime.resources.add(std::make_shared<PendingUpdate>(version, archive));
    return reply(rid, true, version, release->pub_date, release->notes);
  }

  bridge::Response download_and_install(Request& request) {
    const bridge::Channel events = request.channel("onEvent");
    const std::uint32_t rid = request.args.u32("rid");
    // Checked before the download, which would be wasted without a key to verify it.
    if (options_.config.pubkey.empty())
      throw CommandError("This build has no public key to verify updates with, so no update can be installed.");
    const std::shared_ptr<PendingUpdate> update = request.runtime.resources.take<PendingUpdate>(rid);

    const std::uint64_t limit = options_.limits.archive;
    std::vector<std::uint8_t> archive;
    const GetResult result = updater_http::run(
        {update->archive.url, "application/octet-stream", user_agent(), limit,
         [&](std::optional<std::uint64_t> length) {
           events.send({{"event", "Started"}, {"data", {{"contentLength", length ? Json(*length) : Json(nullptr)}}}});
         },
         [&](std::span<const std::uint8_t> chunk) {
           // `chunkLength` is the size of this chunk, not a running total; the page has to add
           // them up against `contentLength`, which may be null.
           archive.insert(archive.end(), chunk.begin(), chunk.end());
           events.send({{"event", "Progress"}, {"data", {{"chunkLength", chunk.size()}}}});
         },
         &ending_, options_.stall});
    if (result.too_large) throw CommandError("the update archive is larger than " + size_text(limit));
    if (result.transport_error) throw CommandError("Downloading the update failed: " + *result.transport_error);
    if (!success(result.status))
      throw CommandError("Download request failed with status: " + std::to_string(result.status));
    // Marks the end of the download only. Verification and installation follow and can still fail,
    // so success is known from the command's own reply.
    events.send({{"event", "Finished"}});

    // Nothing is written to the install path before this passes, and the bytes verified are the
    // same in-memory bytes that are installed.
    updater::verify_minisign(options_.config.pubkey, update->archive.signature, archive);
    // Taken only now, so that downloads may overlap while installs over the same path run one
    // after another.
    const std::scoped_lock one_install_at_a_time(install_lock_);
    if (options_.install_path.empty()) throw CommandError("cannot find the application's executable to update");
    updater::install_archive(archive, options_.install_path, options_.limits.unpacked);
    return Json(nullptr);
  }

  UpdaterOptions options_;
  updater::Version current_;
  std::mutex install_lock_;
  std::atomic<bool> ending_{false};
};

}  // namespace

std::unique_ptr<bridge::Service> make_updater_service(UpdaterOptions options) {
  return std::make_unique<UpdaterService>(std::move(options));
}

std::unique_ptr<bridge::Service> make_updater_service(const shell::Config& config) {
  // Filled by position, so the order must follow the fields of `UpdaterOptions`. The empty target
  // and install path are completed by the constructor and `init`.
  UpdaterOptions options{config.updater, config.version, {}, {}, {}, curl::kStallTime};
  // An empty variable counts as unset, leaving `init` to find the bundle.
  if (const char* path = std::getenv("KESTROVA_UPDATE_INSTALL_PATH"); path && *path) options.install_path = path;
  return make_updater_service(std::move(options));
}

}  // namespace kestrova::services
