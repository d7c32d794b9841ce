// The fixture of the update flow tests: a host with the updater service, a local HTTPS release server and a
// minisign key, as the tests drive them through the real dispatcher.
#pragma once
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

using bridge::Json;
using namespace std::chrono_literals;

inline constexpr const char* kHost = "releases.localhost";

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
inline std::string new_executable() {
  std::string bytes(300000, '\0');
  std::uint32_t state = 12345;
  for (char& c : bytes) {
    state = state * 1664525u + 1013904223u;
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

}  // namespace kestrova::testing
