// The file service's scopes: paths that lead out of them by name, by link or by a swap behind the check are
// refused, and so is a path that holds a NUL character.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "services/fs_fixture.hpp"

namespace kestrova::testing {
namespace {

namespace fs = std::filesystem;
using bridge::Json;

TEST_F(FileService, RefusesPathsThatLeadOutOfTheScope) {
  make_app_data();
  fs::create_symlink(secret, app_data + "/stores/link");
  fs::create_directory_symlink(home, app_data + "/stores/home");
  fs::create_directory_symlink("/proc/self/cwd", app_data + "/stores/cwd");
  const struct {
    std::string command;
    Json args;
    std::string refused;  // named as the page gave it, under its base directory: never where its links lead
  } rows[] = {
      {"read_text_file", {{"path", secret}}, secret},
      {"read_text_file", {{"path", "../../secret.txt"}, {"options", {{"baseDir", kAppData}}}},
       app_data + "/../../secret.txt"},
      {"read_text_file", {{"path", "stores/link"}, {"options", {{"baseDir", kAppData}}}}, app_data + "/stores/link"},
      {"read_text_file", {{"path", "stores/home/secret.txt"}, {"options", {{"baseDir", kAppData}}}},
       app_data + "/stores/home/secret.txt"},
      {"read_text_file", {{"path", "stores/cwd/secret.txt"}, {"options", {{"baseDir", kAppData}}}},
       app_data + "/stores/cwd/secret.txt"},
      {"write_text_file", {{"path", "stores/link"}, {"data", "x"}, {"options", {{"baseDir", kAppData}}}},
       app_data + "/stores/link"},
      {"write_text_file",
       {{"path", "stores/missing/../home/secret.txt"}, {"data", "x"}, {"options", {{"baseDir", kAppData}}}},
       app_data + "/stores/missing/../home/secret.txt"},
      {"copy_file", {{"fromPath", "stores/link"}, {"toPath", "copy"}, {"options", {{"fromPathBaseDir", kAppData}}}},
       app_data + "/stores/link"},
      {"rename", {{"oldPath", app_data + "/stores"}, {"newPath", home + "/stolen"}}, home + "/stolen"},
      {"remove", {{"path", ""}, {"options", {{"baseDir", kAppData}, {"recursive", true}}}}, app_data},
      {"mkdir", {{"path", home + "/elsewhere"}}, home + "/elsewhere"},
      {"exists", {{"path", "/etc/passwd"}}, "/etc/passwd"},
      {"exists", {{"path", "/etc/../etc/passwd"}}, "/etc/../etc/passwd"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.command + " " + row.args.dump());
    EXPECT_EQ(DispatchFixture::error_of(host.send("plugin:fs|" + row.command, row.args)),
              "forbidden path: " + row.refused);
  }
  EXPECT_EQ(slurp(secret), "do not touch");
  EXPECT_TRUE(fs::exists(app_data + "/stores"));
  EXPECT_FALSE(fs::exists(home + "/elsewhere"));

  // A link inside the scope is itself inside: it can be looked at and removed, which leaves its target alone.
  EXPECT_EQ(DispatchFixture::json_of(fs_call("lstat", "stores/link"))["isSymlink"], true);
  EXPECT_EQ(DispatchFixture::json_of(fs_call("remove", "stores/link")), nullptr);
  EXPECT_FALSE(fs::is_symlink(app_data + "/stores/link"));
  EXPECT_EQ(slurp(secret), "do not touch");
}

// A folder of the data directory that another program keeps swapping with a link to a folder outside, while the
// page reads and writes through it: a call may be refused or fail, but never reach the folder outside, which the
// path it checked did not lead to.
TEST_F(FileService, AFolderSwappedForALinkAfterTheCheckLeadsNowhereOutside) {
  make_app_data();
  const std::string outside = home + "/outside", swap = app_data + "/stores/swap";
  fs::create_directories(outside);
  fs::create_directories(swap);
  std::ofstream(outside + "/file.txt") << "outside";
  std::ofstream(swap + "/file.txt") << "inside";
  fs::create_directory_symlink(outside, app_data + "/stores/other");

  std::atomic<bool> done{false};
  std::thread swapper([&] {
    const std::string other = app_data + "/stores/other";
    while (!done.load())
      ASSERT_EQ(::renameat2(AT_FDCWD, swap.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE), 0);
  });
  int inside_reads = 0, outside_reads = 0;
  for (int i = 0; i < 1000; ++i) {
    const auto read = fs_call("read_text_file", "stores/swap/file.txt");
    if (!std::holds_alternative<Json>(read)) continue;
    const std::string text = DispatchFixture::json_of(read).get<std::string>();
    (text.starts_with("outside") ? outside_reads : inside_reads)++;
    fs_call("write_text_file", "stores/swap/new.txt", {}, {{"data", "written"}});
    fs_call("write_text_file", "stores/swap/file.txt", {{"append", true}}, {{"data", "+"}});
    fs_call("mkdir", "stores/swap/made");
  }
  done = true;
  swapper.join();

  EXPECT_EQ(outside_reads, 0);
  EXPECT_GT(inside_reads, 0);  // the folder was also read where it was one
  EXPECT_EQ(slurp(outside + "/file.txt"), "outside");
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
}

TEST_F(FileService, RefusesAPathThatHoldsANulCharacter) {
  make_app_data();
  const std::string nul("stores/ok\0.txt", 14);
  const struct {
    std::string command;
    Json more;
    std::string argument;
  } rows[] = {
      {"write_text_file", {{"path", nul}, {"data", "x"}}, "path"},
      {"mkdir", {{"path", nul}}, "path"},
      {"exists", {{"path", nul}}, "path"},
      {"rename", {{"oldPath", "stores"}, {"newPath", nul}}, "newPath"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.command);
    Json args = row.more;
    args["options"] = {{"baseDir", kAppData}, {"oldPathBaseDir", kAppData}, {"newPathBaseDir", kAppData}};
    EXPECT_EQ(DispatchFixture::error_of(host.send("plugin:fs|" + row.command, std::move(args))),
              "invalid args `" + row.argument + "` for command `" + row.command +
                  "`: a path cannot hold a NUL character");
  }
  // Raw bytes, with the path in a header.
  EXPECT_EQ(DispatchFixture::error_of(host.send_payload("plugin:fs|write_file", bridge::Bytes{'x'},
                                                        {{"path", "stores%2Fok%00.txt"},
                                                         {"options", "%7B%22baseDir%22%3A14%7D"}})),
            "invalid args `path` for command `write_file`: a path cannot hold a NUL character");
  EXPECT_EQ(std::distance(fs::directory_iterator(app_data + "/stores"), fs::directory_iterator()), 0);
  EXPECT_TRUE(fs::is_directory(app_data + "/stores"));
}

// A raw-byte write names its path in a URL-encoded header: bytes that do not decode to UTF-8 are refused, never
// read as some other name.
TEST_F(FileService, RefusesARawByteWriteWhosePathHeaderIsNotUtf8) {
  make_app_data();
  const auto write = [&](const std::string& header) {
    return host.send_payload("plugin:fs|write_file", bridge::Bytes{'x'},
                             {{"path", header}, {"options", "%7B%22baseDir%22%3A14%7D"}});
  };
  // A lone byte above 0x7f, a lead byte without its follower, an overlong "/", a UTF-16 surrogate.
  for (const std::string header : {"stores%2F%FF.txt", "stores%2F%C3%28.txt", "stores%C0%AFx.txt",
                                   "stores%2F%ED%A0%80.txt"}) {
    SCOPED_TRACE(header);
    EXPECT_EQ(DispatchFixture::error_of(write(header)),
              "invalid args `path` for command `write_file`: a path must be UTF-8 text");
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(app_data + "/stores"), fs::directory_iterator()), 0);
  EXPECT_EQ(std::distance(fs::directory_iterator(app_data), fs::directory_iterator()), 1);

  EXPECT_EQ(DispatchFixture::json_of(write("stores%2F%C3%A9t%C3%A9.txt")), nullptr);
  EXPECT_EQ(slurp(app_data + "/stores/\xC3\xA9t\xC3\xA9.txt"), "x");
}

}  // namespace
}  // namespace kestrova::testing
