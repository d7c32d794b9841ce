#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "../support/temp_dir.hpp"
#include "platform/dirs.hpp"

extern char** environ;

namespace kestrova::platform {
namespace {

namespace fs = std::filesystem;

// A process running a copy of sleep(1) from a temporary directory, ended and reaped with the object.
class RunningCopy {
 public:
  RunningCopy(const fs::path& program, const fs::path& copy) {
    fs::copy_file(program, copy);
    std::string name = copy.string(), seconds = "600";
    char* argv[] = {name.data(), seconds.data(), nullptr};
    // glibc's posix_spawn returns once the child has executed the program, so its exe link names the copy.
    if (::posix_spawn(&pid_, name.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = -1;
  }
  ~RunningCopy() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  RunningCopy(const RunningCopy&) = delete;
  RunningCopy& operator=(const RunningCopy&) = delete;

  bool started() const { return pid_ > 0; }
  std::string exe_link() const { return "/proc/" + std::to_string(pid_) + "/exe"; }

 private:
  pid_t pid_ = -1;
};

class InstalledExecutable : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::canonical(temp.path());  // the exe link names the file with every link resolved
    sleep_program = fs::canonical("/bin/sleep");
  }

  kestrova::testing::TempDir temp;
  fs::path dir, sleep_program;
};

TEST_F(InstalledExecutable, NamesTheFileInstalledOverTheRunningOne) {
  const fs::path installed = dir / "app";
  RunningCopy running(sleep_program, installed);
  ASSERT_TRUE(running.started());
  EXPECT_EQ(installed_executable(running.exe_link().c_str()), installed.string());

  // An update puts the new file beside the old one and renames it over it.
  std::ofstream(dir / ".app.update") << "#!/bin/sh\n";
  fs::rename(dir / ".app.update", installed);

  EXPECT_EQ(installed_executable(running.exe_link().c_str()), installed.string());
}

TEST_F(InstalledExecutable, KeepsANameThatReallyEndsInTheDeletedMark) {
  const fs::path installed = dir / "app (deleted)";
  RunningCopy running(sleep_program, installed);
  ASSERT_TRUE(running.started());

  EXPECT_EQ(installed_executable(running.exe_link().c_str()), installed.string());
}

TEST_F(InstalledExecutable, IsEmptyWhenTheLinkCannotBeRead) {
  EXPECT_EQ(installed_executable((dir / "no-such-link").c_str()), "");
}

}  // namespace
}  // namespace kestrova::platform
