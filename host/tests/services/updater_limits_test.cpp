// The update flow's limits: transfers that stall or are cut short at exit, redirections, size caps and the
// staging file a killed install leaves behind.
#include "services/updater_flow.hpp"

namespace kestrova::testing {
namespace {

// Each test here drives the updater through the dispatcher with a peer or a file that misbehaves,
// then checks the exact refusal or what is left on disk. Routes are served before the check asks
// for them, and start_host makes a new host with the limits and stall time of the case. A stall is
// tried in both phases: first the check meets a silent server, then a check that succeeds hands
// the install an archive address that never answers.
TEST_F(UpdaterFlow, ATransferThatMovesNoByteFailsAfterTheStallTime) {
  SilentServer silent;
  start_host({silent.url("/version.json")}, maker->public_key(), {}, 1s);
  EXPECT_EQ(DispatchFixture::error_of(host->send("plugin:updater|check")),
            "Could not fetch a valid release JSON from the remote");

  // The url and signature stand at the top level here, without a platforms object. The check needs
  // only this description, so the silent server is first met by the install.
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
  // Without this wait the host could end before the check has reached the network, and the stalled
  // transfer would not be what gets cancelled.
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
  // The error alone proves little, since a followed redirection would stall on the silent server
  // and could end in the same message. The connection count tells the two apart.
  EXPECT_EQ(plain.connections(), 0u);
}

TEST_F(UpdaterFlow, RefusesADescriptionOrArchiveAboveItsSizeLimit) {
  const updater::SizeLimits limits{1000, 2000, 64 * 1024};
  const Release large = make_release(new_executable(), *maker);  // far more than 2000 bytes, even compressed
  // A mebibyte of zeros packs to less than the 2000 byte archive cap and is properly signed, so
  // only the 64 KiB cap on unpacked data can refuse it.
  const Release bomb = [&] {
    Release r{TarWriter().file("kestrova-desktop-syncer", std::string(1 << 20, '\0'), 0755).gzip(), ""};
    write_file(releases / "bomb.tar.gz", r.archive);
    r.signature = maker->sign_file(releases / "bomb.tar.gz", "bomb");
    return r;
  }();
  const Json long_notes = {{"version", "0.0.6"}, {"notes", std::string(1500, 'n')}, {"url", "https://r/x"},
                           {"signature", "cw=="}};
  // Without an announced length the caps must hold against the bytes that really arrive.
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
  // A flock lock belongs to this open file description, so it also conflicts with a separate open
  // in the same process. It must stay held until the checks below are done.
  const int held = ::open(in_use.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  start_host();
  EXPECT_FALSE(std::filesystem::exists(abandoned));
  EXPECT_TRUE(std::filesystem::exists(in_use));
  EXPECT_TRUE(std::filesystem::exists(unrelated));
  ::close(held);
}

}  // namespace
}  // namespace kestrova::testing
