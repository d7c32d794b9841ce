// The update flow through the real dispatcher against a local HTTPS release server: check, download with
// progress events, signature check and install into a temporary bundle.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <map>

#include <gtest/gtest.h>

#include "services/dispatch_fixture.hpp"
#include "services/updater/updater_service.hpp"
#include "support/https_server.hpp"
#include "support/minisign_cli.hpp"
#include "support/silent_server.hpp"
#include "support/tar_writer.hpp"
#include "support/text_match.hpp"

namespace kestrova::testing {
namespace {

using bridge::Json;
using namespace std::chrono_literals;

constexpr const char* kHost = "releases.localhost";

class UpdaterFlow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    keys_dir = std::make_unique<TempDir>();
    authority = std::make_unique<TestAuthority>(std::vector<std::string>{kHost});
    maker = std::make_unique<MinisignKey>(keys_dir->path(), "maker");
    other = std::make_unique<MinisignKey>(keys_dir->path(), "other");
  }
  static void TearDownTestSuite() {
    maker.reset();
    other.reset();
    authority.reset();
    keys_dir.reset();
  }

  void SetUp() override {
    const char* previous = std::getenv("SSL_CERT_FILE");
    saved_cert_file = previous ? std::optional<std::string>(previous) : std::nullopt;
    ::setenv("SSL_CERT_FILE", authority->ca_file().c_str(), 1);
    write_file(bundle, std::string("old executable"));
    ::chmod(bundle.c_str(), 0755);
  }
  void TearDown() override {
    if (saved_cert_file) ::setenv("SSL_CERT_FILE", saved_cert_file->c_str(), 1);
    else ::unsetenv("SSL_CERT_FILE");
  }

  // The host with the updater as the app registers it, but installing over `bundle`.
  void start_host(std::vector<std::string> endpoints, std::string pubkey, updater::SizeLimits limits = {},
                  std::chrono::seconds stall = 30s) {
    host = std::make_unique<DispatchFixture>();
    host->add(services::make_updater_service(
        {{std::move(endpoints), std::move(pubkey)}, "0.0.5", "", bundle, limits, stall}));
  }
  void start_host() { start_host({server.url(kHost, "/version.json")}, maker->public_key()); }

  // A release of `executable`: its archive, and the signature file's text made by `key`.
  struct Release {
    std::vector<std::uint8_t> archive;
    std::string signature;
  };
  Release make_release(const std::string& executable, const MinisignKey& key) const {
    Release release{TarWriter().file("kestrova-desktop-syncer", executable, 0755).gzip(), ""};
    write_file(releases / "release.tar.gz", release.archive);
    release.signature = key.sign_file(releases / "release.tar.gz", "timestamp:1700000000 file:release.tar.gz");
    return release;
  }
  void serve(const std::string& path, HttpAnswer answer) {
    std::scoped_lock guard(routes_lock);
    routes[path] = std::move(answer);
  }
  // The release description naming `release` for this system (and another for macOS), and the archive itself.
  void publish(const std::string& version, const Release& release, const std::string& signature_text,
               HttpAnswer archive_answer = {}) {
    serve("/version.json",
          {200,
           Json{{"version", version},
                {"notes", "Faster sync"},
                {"pub_date", "2024-05-01T12:30:00Z"},
                {"platforms",
                 {{"darwin-x86_64", {{"url", "https://elsewhere.invalid/mac"}, {"signature", "x"}}},
                  {"linux-x86_64", {{"url", server.url(kHost, "/release.tar.gz")}, {"signature", signature_text}}}}}}
               .dump(),
           "application/json"});
    archive_answer.body.assign(release.archive.begin(), release.archive.end());
    serve("/release.tar.gz", std::move(archive_answer));
  }

  Json check() { return DispatchFixture::json_of(host->send("plugin:updater|check")); }
  bridge::Response install(const Json& rid) {
    return host->send("plugin:updater|download_and_install", {{"onEvent", "__CHANNEL__:7"}, {"rid", rid}});
  }

  // The messages sent on the page's channel 7, in the order they were sent.
  std::vector<Json> channel_messages() {
    std::vector<Json> messages;
    std::scoped_lock guard(host->page->lock);
    for (const std::string& script : host->page->scripts) {
      unsigned id = 0, number = 0;
      if (std::sscanf(script.c_str(), "window.__KESTROVA__.receive(%u, %u);", &id, &number) != 2 || id != 7) continue;
      const auto message = host->runtime.channels.take(number);
      messages.push_back(message ? Json::parse(*message) : Json("<taken>"));
    }
    return messages;
  }

  bool archive_requested() const {
    const auto seen = server.requests();
    return std::any_of(seen.begin(), seen.end(), [](const HttpExchange& e) { return e.path == "/release.tar.gz"; });
  }
  std::size_t files_beside_bundle() const {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(work.path()), {})) - 1;
  }

  static inline std::unique_ptr<TempDir> keys_dir;
  static inline std::unique_ptr<TestAuthority> authority;
  static inline std::unique_ptr<MinisignKey> maker, other;

  std::optional<std::string> saved_cert_file;
  TempDir releases;  // where the maker builds and signs releases
  TempDir work;      // holds only the bundle
  std::filesystem::path bundle = work / "kestrova-desktop-syncer";
  std::map<std::string, HttpAnswer> routes;
  std::mutex routes_lock;
  HttpsServer server{*authority, [this](const HttpExchange& request) {
                       std::scoped_lock guard(routes_lock);
                       const auto it = routes.find(request.path);
                       return it == routes.end() ? HttpAnswer{404, "not here"} : it->second;
                     }};
  std::unique_ptr<DispatchFixture> host;
};

// A pseudo-random executable large enough to arrive in several chunks, even compressed.
std::string new_executable() {
  std::string bytes(300000, '\0');
  std::uint32_t state = 12345;
  for (char& c : bytes) {
    state = state * 1664525u + 1013904223u;
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

TEST_F(UpdaterFlow, CheckReadsTheReleaseDescription) {
  const std::string good_platforms = R"("platforms":{"linux-x86_64":{"url":"https://r/x","signature":"cw=="}})";
  const struct {
    const char* what;
    HttpAnswer answer;
    Json reply;          // expected reply (ignored when error is set)
    std::string error;   // expected error; a trailing "…" matches its start
  } rows[] = {
      {"no update (204)", {204, "", "application/json"},
       {{"rid", nullptr}, {"available", false}, {"currentVersion", "0.0.5"}, {"version", "0.0.5"}, {"date", nullptr},
        {"body", nullptr}}, ""},
      {"same version", {200, R"({"version":"0.0.5",)" + good_platforms + "}"},
       {{"rid", nullptr}, {"available", false}, {"currentVersion", "0.0.5"}, {"version", "0.0.5"}, {"date", nullptr},
        {"body", nullptr}}, ""},
      {"older version", {200, R"({"version":"0.0.4","notes":"old","pub_date":"2023-01-01T00:00:00Z",)" +
                                  good_platforms + "}"},
       {{"rid", nullptr}, {"available", false}, {"currentVersion", "0.0.5"}, {"version", "0.0.4"},
        {"date", "2023-01-01T00:00:00Z"}, {"body", "old"}}, ""},
      {"pre-release of the running version", {200, R"({"version":"0.0.5-rc.1",)" + good_platforms + "}"},
       {{"rid", nullptr}, {"available", false}, {"currentVersion", "0.0.5"}, {"version", "0.0.5-rc.1"},
        {"date", nullptr}, {"body", nullptr}}, ""},
      {"newer, with a v", {200, R"({"version":"v0.0.6","notes":"Faster",)" + good_platforms + "}"},
       {{"rid", 0}, {"available", true}, {"currentVersion", "0.0.5"}, {"version", "0.0.6"}, {"date", nullptr},
        {"body", "Faster"}}, ""},
      {"not found", {404, "no"}, {}, "Could not fetch a valid release JSON from the remote"},
      {"server error", {500, "{}"}, {}, "Could not fetch a valid release JSON from the remote"},
      {"not JSON", {200, "<html></html>", "text/html"}, {}, "the updater response is not JSON: …"},
      {"no target entry", {200, R"({"version":"0.0.6","platforms":{"darwin-x86_64":{"url":"u","signature":"s"}}})"},
       {}, "the platform `linux-x86_64` was not found on the response `platforms` object"},
      {"no url", {200, R"({"version":"0.0.6","signature":"s"})"}, {},
       "the `url` field was not set on the updater response"},
      {"no signature", {200, R"({"version":"0.0.6","url":"https://r/x"})"}, {},
       "the `signature` field was not set on the updater response"},
      {"date not RFC 3339", {200, R"({"version":"0.0.6","pub_date":"May 1st",)" + good_platforms + "}"}, {},
       "invalid value for `pub_date`: …"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    serve("/version.json", row.answer);
    start_host();
    const bridge::Response response = host->send("plugin:updater|check");
    if (row.error.empty()) {
      EXPECT_EQ(DispatchFixture::json_of(response), row.reply);
      EXPECT_EQ(host->runtime.resources.size(), row.reply["available"] == true ? 1u : 0u);
    } else {
      EXPECT_TRUE(text_matches(DispatchFixture::error_of(response), row.error));
    }
  }
  const auto seen = server.requests();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().method, "GET");
  ASSERT_NE(seen.back().header("accept"), nullptr);
  EXPECT_EQ(*seen.back().header("accept"), "application/json");
}

TEST_F(UpdaterFlow, CheckTriesTheEndpointsInOrder) {
  serve("/version.json", {200, R"({"version":"0.0.7","url":"https://r/x","signature":"cw=="})"});
  const std::string unreachable = "https://" + std::string(kHost) + ":1/version.json";
  start_host({unreachable, server.url(kHost, "/missing.json"), server.url(kHost, "/version.json")},
             maker->public_key());
  const Json reply = check();
  EXPECT_EQ(reply["available"], true);
  EXPECT_EQ(reply["version"], "0.0.7");

  start_host({unreachable}, maker->public_key());
  EXPECT_EQ(DispatchFixture::error_of(host->send("plugin:updater|check")),
            "Could not fetch a valid release JSON from the remote");
  start_host({}, maker->public_key());
  EXPECT_EQ(DispatchFixture::error_of(host->send("plugin:updater|check")), "Updater does not have any endpoints set.");
}

TEST_F(UpdaterFlow, InstallsANewerReleaseIntoTheBundleWithProgressEvents) {
  const std::string executable = new_executable();
  const Release release = make_release(executable, *maker);
  publish("v0.0.6", release, base64(release.signature));
  start_host();
  const Json info = check();
  ASSERT_EQ(info["available"], true);
  EXPECT_EQ(info["date"], "2024-05-01T12:30:00Z");
  EXPECT_EQ(info["body"], "Faster sync");

  EXPECT_EQ(DispatchFixture::json_of(install(info["rid"])), nullptr);
  EXPECT_EQ(read_text(bundle), executable);
  struct stat mode {};
  ASSERT_EQ(::stat(bundle.c_str(), &mode), 0);
  EXPECT_EQ(mode.st_mode & 0777, 0755u);
  EXPECT_EQ(files_beside_bundle(), 0u);

  const std::vector<Json> events = channel_messages();
  ASSERT_GE(events.size(), 4u);  // Started, at least two chunks, Finished
  EXPECT_EQ(events.front(), (Json{{"event", "Started"}, {"data", {{"contentLength", release.archive.size()}}}}));
  EXPECT_EQ(events.back(), (Json{{"event", "Finished"}}));
  std::size_t received = 0;
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    ASSERT_EQ(events[i]["event"], "Progress") << events[i];
    received += events[i]["data"]["chunkLength"].get<std::size_t>();
  }
  EXPECT_EQ(received, release.archive.size());

  const auto seen = server.requests();
  const auto download = std::find_if(seen.begin(), seen.end(), [](const auto& e) { return e.path == "/release.tar.gz"; });
  ASSERT_NE(download, seen.end());
  EXPECT_EQ(*download->header("accept"), "application/octet-stream");
  EXPECT_TRUE(download->header("user-agent")->starts_with("kestrova-updater/")) << *download->header("user-agent");

  // The handle is used up.
  EXPECT_EQ(host->runtime.resources.size(), 0u);
  EXPECT_EQ(DispatchFixture::error_of(install(info["rid"])),
            "The resource id " + info["rid"].dump() + " is invalid.");
}

TEST_F(UpdaterFlow, StartsWithoutALengthWhenTheServerAnnouncesNone) {
  const std::string executable = new_executable();
  const Release release = make_release(executable, *maker);
  HttpAnswer chunked;
  chunked.chunked = true;
  publish("0.1.0", release, base64(release.signature), chunked);
  start_host();
  EXPECT_EQ(DispatchFixture::json_of(install(check()["rid"])), nullptr);
  EXPECT_EQ(read_text(bundle), executable);
  const std::vector<Json> events = channel_messages();
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front(), (Json{{"event", "Started"}, {"data", {{"contentLength", nullptr}}}}));
  EXPECT_EQ(events[1]["event"], "Progress");
  EXPECT_EQ(events.back(), (Json{{"event", "Finished"}}));
}

TEST_F(UpdaterFlow, RefusesAnArchiveThatDoesNotVerifyAndKeepsTheBundle) {
  const Release release = make_release(new_executable(), *maker);
  const Release by_other = make_release(new_executable(), *other);
  const Release unsafe = [&] {
    Release r{TarWriter().file("kestrova-desktop-syncer", "x").file("../escaped", "x").gzip(), ""};
    write_file(releases / "unsafe.tar.gz", r.archive);
    r.signature = maker->sign_file(releases / "unsafe.tar.gz", "unsafe");
    return r;
  }();
  auto tampered = release;
  tampered.archive[tampered.archive.size() / 2] ^= 0x01;

  const struct {
    const char* what;
    Release served;
    std::string signature;  // as the description carries it
    int status;
    std::string error;      // a trailing "…" matches its start
  } rows[] = {
      {"tampered archive", tampered, base64(release.signature), 200,
       "the update signature does not match the downloaded archive"},
      {"signed with another key", by_other, base64(by_other.signature), 200,
       "the update was signed with another key …"},
      {"signature not base64", release, "%%% not base64 %%%", 200, "the update signature is not valid base64"},
      {"archive missing", release, base64(release.signature), 404, "Download request failed with status: 404"},
      {"signed archive with an unsafe entry", unsafe, base64(unsafe.signature), 200,
       "the update archive holds a path with \"..\": ../escaped"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    publish("0.0.6", row.served, row.signature, HttpAnswer{row.status, ""});
    start_host();
    EXPECT_TRUE(text_matches(DispatchFixture::error_of(install(check()["rid"])), row.error));
    EXPECT_EQ(read_text(bundle), "old executable");
    EXPECT_EQ(files_beside_bundle(), 0u);
    EXPECT_FALSE(std::filesystem::exists(work.path().parent_path() / "escaped"));
  }
}

TEST_F(UpdaterFlow, RefusesToInstallWithoutAPublicKey) {
  const Release release = make_release(new_executable(), *maker);
  publish("0.0.6", release, base64(release.signature));
  start_host({server.url(kHost, "/version.json")}, "");  // the default build has no key: start-up still succeeds
  const Json info = check();
  ASSERT_EQ(info["available"], true);
  EXPECT_EQ(DispatchFixture::error_of(install(info["rid"])),
            "This build has no public key to verify updates with, so no update can be installed.");
  EXPECT_FALSE(archive_requested());
  EXPECT_EQ(read_text(bundle), "old executable");
  EXPECT_TRUE(channel_messages().empty());
}

TEST_F(UpdaterFlow, ATransferThatMovesNoByteFailsAfterTheStallTime) {
  SilentServer silent;
  start_host({silent.url("/version.json")}, maker->public_key(), {}, 1s);
  EXPECT_EQ(DispatchFixture::error_of(host->send("plugin:updater|check")),
            "Could not fetch a valid release JSON from the remote");

  serve("/version.json",
        {200, Json{{"version", "0.0.6"}, {"url", silent.url("/release.tar.gz")}, {"signature", "x"}}.dump()});
  start_host({server.url(kHost, "/version.json")}, maker->public_key(), {}, 1s);
  const Json info = check();
  ASSERT_EQ(info["available"], true) << info;
  const std::string error = DispatchFixture::error_of(install(info["rid"]));
  EXPECT_TRUE(text_matches(error, "Downloading the update failed: Operation too slow…")) << error;
  EXPECT_EQ(read_text(bundle), "old executable");
}

TEST_F(UpdaterFlow, EndingTheHostStopsAStalledCheckAtOnce) {
  SilentServer silent;
  start_host({silent.url("/version.json")}, maker->public_key());  // the shipped stall time
  auto reply = host->start("plugin:updater|check", Json::object());
  silent.wait_for_connections(1);
  host.reset();  // the host ends while the server keeps silent
  EXPECT_EQ(DispatchFixture::error_of(reply.get()), "the update check was cancelled");
}

TEST_F(UpdaterFlow, NeverFollowsARedirectionFromHttpsToPlainHttp) {
  SilentServer plain;
  HttpAnswer moved{302, ""};
  moved.location = plain.url("/version.json");
  serve("/version.json", moved);
  start_host({server.url(kHost, "/version.json")}, maker->public_key(), {}, 1s);
  EXPECT_EQ(DispatchFixture::error_of(host->send("plugin:updater|check")),
            "Could not fetch a valid release JSON from the remote");
  EXPECT_EQ(plain.connections(), 0u);
}

TEST_F(UpdaterFlow, RefusesADescriptionOrArchiveAboveItsSizeLimit) {
  const updater::SizeLimits limits{1000, 2000, 64 * 1024};
  const Release large = make_release(new_executable(), *maker);  // far more than 2000 bytes, even compressed
  const Release bomb = [&] {
    Release r{TarWriter().file("kestrova-desktop-syncer", std::string(1 << 20, '\0'), 0755).gzip(), ""};
    write_file(releases / "bomb.tar.gz", r.archive);
    r.signature = maker->sign_file(releases / "bomb.tar.gz", "bomb");
    return r;
  }();
  const Json long_notes = {{"version", "0.0.6"}, {"notes", std::string(1500, 'n')}, {"url", "https://r/x"},
                           {"signature", "cw=="}};
  for (const bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "no length announced" : "length announced");
    serve("/version.json", {200, long_notes.dump(), "application/json", chunked});
    start_host({server.url(kHost, "/version.json")}, maker->public_key(), limits);
    EXPECT_EQ(DispatchFixture::error_of(host->send("plugin:updater|check")),
              "the release description is larger than 1000 bytes");

    const struct {
      const Release& release;
      std::string error;
    } rows[] = {{large, "the update archive is larger than 2000 bytes"},
                {bomb, "the update archive unpacks to more than 64 KiB"}};
    for (const auto& row : rows) {
      HttpAnswer answer;
      answer.chunked = chunked;
      publish("0.0.6", row.release, base64(row.release.signature), answer);
      start_host({server.url(kHost, "/version.json")}, maker->public_key(), limits);
      EXPECT_EQ(DispatchFixture::error_of(install(check()["rid"])), row.error);
      EXPECT_EQ(read_text(bundle), "old executable");
      EXPECT_EQ(files_beside_bundle(), 0u);
    }
  }
}

TEST_F(UpdaterFlow, RemovesTheStagingFileOfAKilledInstallAtTheStart) {
  const auto abandoned = work / ".kestrova-desktop-syncer.update-Ab12Cd";
  const auto in_use = work / ".kestrova-desktop-syncer.update-Xy34Zw";  // another process is installing
  const auto unrelated = work / ".other-program.update-Ab12Cd";
  for (const auto& file : {abandoned, in_use, unrelated}) write_file(file, std::string("partial"));
  const int held = ::open(in_use.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  start_host();
  EXPECT_FALSE(std::filesystem::exists(abandoned));
  EXPECT_TRUE(std::filesystem::exists(in_use));
  EXPECT_TRUE(std::filesystem::exists(unrelated));
  ::close(held);
}

TEST_F(UpdaterFlow, ReadsItsArguments) {
  start_host();
  EXPECT_EQ(DispatchFixture::error_of(host->send("plugin:updater|download_and_install", {{"rid", 0}})),
            "invalid args `onEvent` for command `download_and_install`: command download_and_install missing required "
            "key onEvent");
  EXPECT_EQ(DispatchFixture::error_of(install(41)), "The resource id 41 is invalid.");
}

}  // namespace
}  // namespace kestrova::testing
