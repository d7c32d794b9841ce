// The login item through the real dispatcher, with $XDG_CONFIG_HOME in a temporary directory.
#include <glib.h>

#include <gtest/gtest.h>

#include "services/autostart/autostart_service.hpp"
#include "services/dispatch_fixture.hpp"
#include "support/temp_dir.hpp"

namespace kestrova::testing {
namespace {

using bridge::Json;

// Reads an autostart entry the way a session's launcher does: the key file's Exec string, split into arguments
// by shell quoting rules, then "%%" as a literal "%".
std::vector<std::string> launched_arguments(const std::string& entry) {
  // The steps share one `error`, and each runs only if the one before succeeded, so GLib is never
  // handed an error that is already set. Any failure is reported and leaves the result empty.
  GKeyFile* file = g_key_file_new();
  std::vector<std::string> out;
  GError* error = nullptr;
  if (g_key_file_load_from_data(file, entry.data(), entry.size(), G_KEY_FILE_NONE, &error)) {
    // Reading the value as a string undoes the key file's own backslash escapes, which has to
    // happen before the shell quoting is split.
    char* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", &error);
    char** argv = nullptr;
    if (exec && g_shell_parse_argv(exec, nullptr, &argv, &error)) {
      for (char** arg = argv; *arg; ++arg) {
        std::string text = *arg;
        // Erasing one "%" and then stepping past the other keeps a pair from being counted twice:
        // "%%%%" becomes "%%", not "%".
        for (std::size_t at = 0; (at = text.find("%%", at)) != std::string::npos; ++at) text.erase(at, 1);
        out.push_back(text);
      }
      g_strfreev(argv);
    }
    g_free(exec);
  }
  if (error) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
  }
  g_key_file_free(file);
  return out;
}

// Gives each test its own configuration and home directories, so entries are written there and not
// in the developer's session. A test calls start_host itself, after any further change to the
// environment.
class Autostart : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"XDG_CONFIG_HOME", "HOME"}) {
      const char* value = std::getenv(name);
      // An empty optional records that the variable was not set, so TearDown removes it instead of
      // setting it to an empty string.
      saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    ::setenv("XDG_CONFIG_HOME", (config / "config").c_str(), 1);
    ::setenv("HOME", config.path().c_str(), 1);
    // The program has to exist, since enabling refuses a path that doesn't.
    write_file(executable, std::string("#!/bin/sh\n"));
  }
  void TearDown() override {
    for (const auto& [name, value] : saved) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }

  // Replaces any earlier host, so one test can try several program paths in turn.
  void start_host(const std::string& program) {
    host = std::make_unique<DispatchFixture>();
    services::AutostartOptions options;
    options.product_name = "Kestrova Desktop Syncer";
    options.executable = program;
    host->add(services::make_autostart_service(std::move(options)));
  }
  Json call(const std::string& command) { return DispatchFixture::json_of(host->send("plugin:autostart|" + command)); }

  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
  // Declared before `executable` and `entry`, whose initializers use it; members are initialized
  // in declaration order.
  TempDir config;
  // Spaces, both kinds of quotes, "$" and "%" each need care in an Exec line, so a missed escape
  // shows up in the launched arguments.
  std::filesystem::path executable = config / "Kestrova Syncer's \"bin\" $HOME 100%";
  std::filesystem::path entry = config / "config/autostart/Kestrova Desktop Syncer.desktop";
  std::unique_ptr<DispatchFixture> host;
};

TEST_F(Autostart, EnableWritesTheEntryDisableRemovesIt) {
  start_host(executable);
  EXPECT_EQ(call("is_enabled"), false);
  EXPECT_FALSE(std::filesystem::exists(entry.parent_path()));  // nothing is written at start

  EXPECT_EQ(call("enable"), nullptr);
  EXPECT_EQ(call("is_enabled"), true);
  const std::string written = read_text(entry);
  EXPECT_EQ(launched_arguments(written), (std::vector<std::string>{executable.string(), "--auto"}));
  // The newlines on both sides make this match a whole line, not part of another key or value.
  EXPECT_NE(written.find("\nName=Kestrova Desktop Syncer\n"), std::string::npos);
  EXPECT_NE(written.find("\nType=Application\n"), std::string::npos);

  EXPECT_EQ(call("enable"), nullptr);  // again: the same file
  EXPECT_EQ(read_text(entry), written);

  EXPECT_EQ(call("disable"), nullptr);
  EXPECT_EQ(call("is_enabled"), false);
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_EQ(call("disable"), nullptr);  // nothing to remove is no error
}

TEST_F(Autostart, UsesTheHomeConfigDirectoryWithoutXdgConfigHome) {
  ::unsetenv("XDG_CONFIG_HOME");
  start_host(executable);
  EXPECT_EQ(call("enable"), nullptr);
  // With the variable gone, the entry goes under $HOME/.config, not to the path in `entry`.
  EXPECT_TRUE(std::filesystem::exists(config / ".config/autostart/Kestrova Desktop Syncer.desktop"));
  EXPECT_EQ(call("is_enabled"), true);
}

TEST_F(Autostart, RefusesAProgramPathItCannotStart) {
  start_host((config / "missing").string());
  EXPECT_EQ(DispatchFixture::error_of(host->send("plugin:autostart|enable")),
            "app path doesn't exist: " + (config / "missing").string());
  // "." exists but is relative, so this reaches the second check and not the missing-path one.
  start_host(".");
  EXPECT_EQ(DispatchFixture::error_of(host->send("plugin:autostart|enable")), "app path is not absolute: .");
  EXPECT_FALSE(std::filesystem::exists(entry));

  // The directory cannot be made: the system's reason is the error.
  start_host(executable);
  // A regular file now takes the place of the "config" directory, so "config/autostart" cannot be
  // created beneath it. This comes last because it blocks the directory for the rest of the test.
  write_file(config / "config", std::string("a file where the directory should be"));
  const std::string error = DispatchFixture::error_of(host->send("plugin:autostart|enable"));
  // Only the start is compared, as the rest is the system's own wording.
  EXPECT_TRUE(error.starts_with("cannot create the directory " + (config / "config/autostart").string())) << error;
}

TEST(AutostartEntry, QuotesEveryArgumentSoTheLauncherGetsItBack) {
  // Each path carries characters that one of the layers treats specially: a line break would end
  // the key's line, "`id`" and "$PATH" mean something to a shell, and "%f" is a field code in Exec
  // lines.
  for (const std::string program : {"/usr/bin/kestrova", "/opt/My Apps/kestrova", "/home/o'neil/k", "/a\\b/k",
                                    "/a\"b\"/k", "/tmp/$PATH/`id`/k", "/tmp/100%/%f", "/tmp/tab\there",
                                    "/tmp/line\nbreak", "/tmp/a;b|c&d>e<f*g?h#i(j)~k"}) {
    SCOPED_TRACE(program);
    // Builds the entry text directly, without a host, so these programs need not exist.
    EXPECT_EQ(launched_arguments(services::autostart_entry("Kestrova", program, {"--auto"})),
              (std::vector<std::string>{program, "--auto"}));
  }
}

}  // namespace
}  // namespace kestrova::testing
