// The file service's tests' ground: a home in a temporary folder (XDG_DATA_HOME below it), the file service, and a
// file outside its scopes.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "permissions/file_scope.hpp"
#include "services/core/core_services.hpp"
#include "services/dispatch_fixture.hpp"
#include "services/fs/fs_service.hpp"

namespace kestrova::testing {

inline constexpr int kAppData = 14;

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A home in a temporary folder (XDG_DATA_HOME below it), the file service, and a file outside its scopes.
class FileService : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = (std::filesystem::temp_directory_path() / "kestrova-fs-XXXXXX").string();
    ASSERT_NE(::mkdtemp(name.data()), nullptr);
    home = permissions::resolve_path(name, "/");
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    app_data = home + "/data/desktop.kestrova";
    secret = home + "/secret.txt";
    std::ofstream(secret) << "do not touch";
    host.add(services::make_fs_service("desktop.kestrova"));
    host.add(services::make_resources_service());
  }
  void TearDown() override { std::filesystem::remove_all(home); }

  // One file command with `path` in AppData and further options.
  bridge::Response fs_call(const std::string& command, const std::string& path,
                           bridge::Json options = bridge::Json::object(), bridge::Json more = bridge::Json::object()) {
    options["baseDir"] = kAppData;
    more["path"] = path;
    more["options"] = std::move(options);
    return host.send("plugin:fs|" + command, std::move(more));
  }
  void make_app_data() { std::filesystem::create_directories(app_data + "/stores"); }

  DispatchFixture host;
  std::string home, app_data, secret;
};

}  // namespace kestrova::testing
