#include "services/updater/updater_service.hpp"

#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>

#include "platform/dirs.hpp"
#include "services/http/curl.hpp"
#include "updater/install.hpp"
#include "updater/minisign.hpp"
#include "updater/release.hpp"

namespace kestrova::services {

namespace {

using bridge::CommandError;
using bridge::Json;
using bridge::Request;

constexpr long kConnectTimeoutSeconds = 30;

// One GET. The body goes to `on_chunk` as it arrives, but only once the response status is known to be a
// success; any other status ends the transfer before its body is read.
struct Get {
  std::string url;
  std::string accept;
  std::string user_agent;
  // Called once, before the first chunk, with the status and the announced length; false stops the transfer.
  std::function<bool(long status, std::optional<std::uint64_t> length)> on_head;
  std::function<void(std::span<const std::uint8_t>)> on_chunk;
};

struct GetResult {
  std::optional<std::string> transport_error;  // no response at all
  long status = 0;
};

class Transfer {
 public:
  explicit Transfer(Get get) : get_(std::move(get)) {}

  GetResult run() {
    curl::Easy easy(curl_easy_init());
    if (!easy) return {"cannot start an HTTP transfer", 0};
    curl::Slist headers;
    headers.append(("Accept: " + get_.accept).c_str());
    char error[CURL_ERROR_SIZE] = "";
    CURL* c = easy.get();
    curl_easy_setopt(c, CURLOPT_URL, get_.url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_USERAGENT, get_.user_agent.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    // A test authority (or a site's own) is trusted the way OpenSSL's tools trust it.
    if (const char* file = std::getenv("SSL_CERT_FILE"); file && *file) curl_easy_setopt(c, CURLOPT_CAINFO, file);
    if (const char* dir = std::getenv("SSL_CERT_DIR"); dir && *dir) curl_easy_setopt(c, CURLOPT_CAPATH, dir);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Transfer::write);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, this);
    curl_ = c;

    const CURLcode code = curl_easy_perform(c);
    GetResult result;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &result.status);
    if (code != CURLE_OK && !stopped_) {
      result.transport_error = *error ? std::string(error) : std::string(curl_easy_strerror(code));
      return result;
    }
    if (!head_seen_ && get_.on_head) get_.on_head(result.status, announced_length());  // a response without a body
    return result;
  }

 private:
  static std::size_t write(char* data, std::size_t size, std::size_t count, void* self_pointer) {
    auto* self = static_cast<Transfer*>(self_pointer);
    const std::size_t length = size * count;
    if (!self->head_seen_) {
      self->head_seen_ = true;
      long status = 0;
      curl_easy_getinfo(self->curl_, CURLINFO_RESPONSE_CODE, &status);
      if (self->get_.on_head && !self->get_.on_head(status, self->announced_length())) {
        self->stopped_ = true;
        return CURL_WRITEFUNC_ERROR;
      }
    }
    self->get_.on_chunk({reinterpret_cast<const std::uint8_t*>(data), length});
    return length;
  }

  std::optional<std::uint64_t> announced_length() const {
    curl_off_t length = -1;
    curl_easy_getinfo(curl_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    return length < 0 ? std::nullopt : std::optional<std::uint64_t>(static_cast<std::uint64_t>(length));
  }

  Get get_;
  CURL* curl_ = nullptr;
  bool head_seen_ = false;
  bool stopped_ = false;
};

bool success(long status) { return status >= 200 && status <= 299; }

// A release found by a check, kept for the page under its rid until it is installed or closed.
class PendingUpdate final : public bridge::Resource {
 public:
  PendingUpdate(std::string version, updater::ReleaseArchive archive)
      : version(std::move(version)), archive(std::move(archive)) {}
  const std::string version;
  const updater::ReleaseArchive archive;
};

class UpdaterService final : public bridge::Service {
 public:
  explicit UpdaterService(UpdaterOptions options) : Service("updater"), options_(std::move(options)) {
    if (options_.target.empty()) options_.target = updater::current_target();
    on("check", [this](Request& request) { return check(request); }, bridge::RunsOn::worker);
    on("download_and_install", [this](Request& request) { return download_and_install(request); },
       bridge::RunsOn::worker);
  }

  // A running version that does not parse ends the start-up.
  void init(bridge::Runtime&) override { current_ = updater::Version::parse(options_.current_version); }

 private:
  std::string user_agent() const { return "kestrova-updater/" + options_.current_version; }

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
    for (const std::string& endpoint : options_.config.endpoints) {
      std::string body;
      const GetResult result =
          Transfer({endpoint, "application/json", user_agent(), [](long status, auto) { return success(status); },
                    [&body](std::span<const std::uint8_t> chunk) { body.append(chunk.begin(), chunk.end()); }})
              .run();
      if (result.transport_error || !success(result.status)) continue;
      if (result.status == 204) return reply(std::nullopt, false, options_.current_version, std::nullopt, std::nullopt);
      release = updater::Release::read(body);
      break;
    }
    if (!release) throw CommandError("Could not fetch a valid release JSON from the remote");

    const std::string version = release->version.to_string();
    if (!(release->version > current_)) return reply(std::nullopt, false, version, release->pub_date, release->notes);
    const updater::ReleaseArchive& archive = release->archive_for(options_.target);
    const std::uint32_t rid = request.runtime.resources.add(std::make_shared<PendingUpdate>(version, archive));
    return reply(rid, true, version, release->pub_date, release->notes);
  }

  bridge::Response download_and_install(Request& request) {
    const bridge::Channel events = request.channel("onEvent");
    const std::uint32_t rid = request.args.u32("rid");
    if (options_.config.pubkey.empty())
      throw CommandError("This build has no public key to verify updates with, so no update can be installed.");
    const std::shared_ptr<PendingUpdate> update = request.runtime.resources.take<PendingUpdate>(rid);

    std::vector<std::uint8_t> archive;
    const GetResult result =
        Transfer({update->archive.url, "application/octet-stream", user_agent(),
                  [&events](long status, std::optional<std::uint64_t> length) {
                    if (!success(status)) return false;
                    events.send({{"event", "Started"},
                                 {"data", {{"contentLength", length ? Json(*length) : Json(nullptr)}}}});
                    return true;
                  },
                  [&events, &archive](std::span<const std::uint8_t> chunk) {
                    archive.insert(archive.end(), chunk.begin(), chunk.end());
                    events.send({{"event", "Progress"}, {"data", {{"chunkLength", chunk.size()}}}});
                  }})
            .run();
    if (result.transport_error) throw CommandError("Downloading the update failed: " + *result.transport_error);
    if (!success(result.status))
      throw CommandError("Download request failed with status: " + std::to_string(result.status));
    events.send({{"event", "Finished"}});

    updater::verify_minisign(options_.config.pubkey, update->archive.signature, archive);
    const std::scoped_lock one_install_at_a_time(install_lock_);
    updater::install_archive(archive, install_path());
    return Json(nullptr);
  }

  std::string install_path() const {
    if (!options_.install_path.empty()) return options_.install_path;
    const std::string executable = platform::Dirs::from_environment("").executable;
    if (executable.empty()) throw CommandError("cannot find the application's executable to update");
    return updater::bundle_path(executable);
  }

  UpdaterOptions options_;
  updater::Version current_;
  std::mutex install_lock_;
};

}  // namespace

std::unique_ptr<bridge::Service> make_updater_service(UpdaterOptions options) {
  return std::make_unique<UpdaterService>(std::move(options));
}

std::unique_ptr<bridge::Service> make_updater_service(const shell::Config& config) {
  UpdaterOptions options{config.updater, config.version, {}, {}};
  if (const char* path = std::getenv("KESTROVA_UPDATE_INSTALL_PATH"); path && *path) options.install_path = path;
  return make_updater_service(std::move(options));
}

}  // namespace kestrova::services
