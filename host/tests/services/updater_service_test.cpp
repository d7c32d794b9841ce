// The update flow through the real dispatcher against a local HTTPS release server: check, download with
// progress events, signature check and install into a temporary bundle.
#include "services/updater_flow.hpp"

namespace kestrova::testing {
namespace {

// Runs check and install against a local release server and compares replies, errors, channel
// events and the bundle on disk. A test serves or publishes its routes, starts a host, calls check
// for a resource id and passes that id to install. The id lives in the resource table of one host,
// so both calls must go to the same host. Tables of cases start a new host for each row, which
// keeps handles and events of one row out of the next.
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
      // Only an available update leaves a handle in the resource table. The host is new in each
      // row, so the count is exactly 1 or 0 and the first handle is number 0, as the "newer, with
      // a v" row expects.
      EXPECT_EQ(host->runtime.resources.size(), row.reply["available"] == true ? 1u : 0u);
    } else {
      EXPECT_TRUE(text_matches(DispatchFixture::error_of(response), row.error));
    }
  }
  // The server outlives the hosts of the loop and keeps their requests, so the last one seen
  // belongs to the last row.
  const auto seen = server.requests();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().method, "GET");
  ASSERT_NE(seen.back().header("accept"), nullptr);
  EXPECT_EQ(*seen.back().header("accept"), "application/json");
}

// The first endpoint refuses the connection and the second answers 404, so version 0.0.7 can only
// come from the third. Both kinds of failure must move the check on to the next address.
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
  // An empty list is not an error at start-up. It is reported by the check, with a message of its
  // own rather than the one for failed fetches.
  start_host({}, maker->public_key());
  EXPECT_EQ(DispatchFixture::error_of(host->send("plugin:updater|check")), "Updater does not have any endpoints set.");
}

// Follows one release all the way: the check, the install, the replaced file with its mode, the
// events on the channel, the request headers and finally the spent handle.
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
  // The mask keeps only the permission bits, because st_mode also carries the file type.
  EXPECT_EQ(mode.st_mode & 0777, 0755u);
  EXPECT_EQ(files_beside_bundle(), 0u);

  const std::vector<Json> events = channel_messages();
  ASSERT_GE(events.size(), 4u);  // Started, at least two chunks, Finished
  EXPECT_EQ(events.front(), (Json{{"event", "Started"}, {"data", {{"contentLength", release.archive.size()}}}}));
  EXPECT_EQ(events.back(), (Json{{"event", "Finished"}}));
  std::size_t received = 0;
  // Skips the first and last events, which were compared above. With four events the loop reads
  // indexes 1 and 2.
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    ASSERT_EQ(events[i]["event"], "Progress") << events[i];
    received += events[i]["data"]["chunkLength"].get<std::size_t>();
  }
  // The chunk lengths count compressed archive bytes as downloaded, not the 300000 bytes of the
  // unpacked executable, so their sum equals the announced contentLength.
  EXPECT_EQ(received, release.archive.size());

  const auto seen = server.requests();
  const auto download = std::find_if(seen.begin(), seen.end(), [](const auto& e) { return e.path == "/release.tar.gz"; });
  ASSERT_NE(download, seen.end());
  EXPECT_EQ(*download->header("accept"), "application/octet-stream");
  EXPECT_TRUE(download->header("user-agent")->starts_with("kestrova-updater/")) << *download->header("user-agent");

  // The handle is used up.
  EXPECT_EQ(host->runtime.resources.size(), 0u);
  // A finished install removes its resource, so the same id is refused the second time. For the
  // first handle of a host the message reads "The resource id 0 is invalid."
  EXPECT_EQ(DispatchFixture::error_of(install(info["rid"])),
            "The resource id " + info["rid"].dump() + " is invalid.");
}

// A chunked answer carries no length, so Started must still arrive with contentLength present but
// null, and the install must succeed without knowing the total.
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
  // new_executable starts from a fixed state and yields the same bytes on each call, so this
  // release differs from the first by its key, not by its program.
  const Release by_other = make_release(new_executable(), *other);
  // The archive is signed with the accepted key, so the signature check passes and only the check
  // of entry paths can refuse it. Its first entry is harmless, which shows that one bad entry
  // rejects the whole archive.
  const Release unsafe = [&] {
    Release r{TarWriter().file("kestrova-desktop-syncer", "x").file("../escaped", "x").gzip(), ""};
    write_file(releases / "unsafe.tar.gz", r.archive);
    r.signature = maker->sign_file(releases / "unsafe.tar.gz", "unsafe");
    return r;
  }();
  // One flipped bit in the middle of the copy is enough. The row pairs it with the signature of
  // the untouched archive.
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
    // The status applies to the archive alone, as publish always serves the description with 200.
    // In the 404 row the check therefore succeeds and the failure comes from the download.
    publish("0.0.6", row.served, row.signature, HttpAnswer{row.status, ""});
    start_host();
    EXPECT_TRUE(text_matches(DispatchFixture::error_of(install(check()["rid"])), row.error));
    EXPECT_EQ(read_text(bundle), "old executable");
    EXPECT_EQ(files_beside_bundle(), 0u);
    // An entry named "../escaped" unpacked in the bundle's directory would land one level up, so
    // that is where the test looks.
    EXPECT_FALSE(std::filesystem::exists(work.path().parent_path() / "escaped"));
  }
}

// A missing key does not stop the check, which still offers the update. The install is refused
// before anything is fetched, so the server sees no archive request and the page gets no Started
// event.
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

// The new host has handed out no handles, so rid 0 would be invalid too. That the first error
// names onEvent shows the missing argument is reported before the id is looked up.
TEST_F(UpdaterFlow, ReadsItsArguments) {
  start_host();
  EXPECT_EQ(DispatchFixture::error_of(host->send("plugin:updater|download_and_install", {{"rid", 0}})),
            "invalid args `onEvent` for command `download_and_install`: command download_and_install missing required "
            "key onEvent");
  // This call has both arguments, so it gets as far as the lookup and fails there.
  EXPECT_EQ(DispatchFixture::error_of(install(41)), "The resource id 41 is invalid.");
}

}  // namespace
}  // namespace kestrova::testing
