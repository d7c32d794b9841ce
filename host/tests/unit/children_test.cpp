#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/children.hpp"

namespace kestrova::platform {
namespace {

namespace fs = std::filesystem;

TEST(ChildrenOf, ReadsTheParentAfterTheNameWhateverTheNameHolds) {
  std::string root = (fs::temp_directory_path() / "kestrova-proc-XXXXXX").string();
  ASSERT_NE(::mkdtemp(root.data()), nullptr);
  const struct {
    const char* entry;
    const char* stat;
  } processes[] = {
      {"10", "10 (WebKitWebProces) Z 7 10 10 0 -1"},
      {"11", "11 (a) 7 (b) S 7 11 11 0 -1"},  // a name with blanks and parentheses, like "(b) S 7"
      {"12", "12 (sh) S 70 12 12 0 -1"},
      {"13", "13 (x) 7) S 8 13 13 0 -1"},  // the "7" in the name is no parent
      {"self", "7 (host) S 1 7 7 0 -1"},
      {"14", "garbage"},
  };
  for (const auto& process : processes) {
    fs::create_directory(root + "/" + process.entry);
    std::ofstream(root + "/" + process.entry + "/stat") << process.stat;
  }
  fs::create_directory(root + "/15");  // gone before its stat could be read

  std::vector<int> children = children_of(7, root);
  std::sort(children.begin(), children.end());
  EXPECT_EQ(children, (std::vector<int>{10, 11}));
  EXPECT_EQ(children_of(7, root + "/missing"), std::vector<int>{});
  fs::remove_all(root);
}

// Where the kernel lists each thread's children, that list is read instead of every process's stat: children of
// every thread, zombies among them, and no process table walked (the stat files here would say otherwise).
TEST(ChildrenOf, TakesTheKernelsListOfEachThreadsChildren) {
  std::string root = (fs::temp_directory_path() / "kestrova-proc-XXXXXX").string();
  ASSERT_NE(::mkdtemp(root.data()), nullptr);
  fs::create_directories(root + "/7/task/7");
  fs::create_directories(root + "/7/task/9");
  std::ofstream(root + "/7/task/7/children") << "10 11 ";
  std::ofstream(root + "/7/task/9/children") << "20 ";
  fs::create_directory(root + "/30");
  std::ofstream(root + "/30/stat") << "30 (other) S 7 30 30 0 -1";

  std::vector<int> children = children_of(7, root);
  std::sort(children.begin(), children.end());
  EXPECT_EQ(children, (std::vector<int>{10, 11, 20}));

  // A thread's list that cannot be read (the kernel keeps none): every process's stat is read instead.
  fs::create_directories(root + "/7/task/12");
  EXPECT_EQ(children_of(7, root), std::vector<int>{30});
  fs::remove_all(root);
}

TEST(ChildrenOf, FindsAChildOfThisProcess) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(0);
  const std::vector<int> children = children_of(getpid());
  EXPECT_NE(std::find(children.begin(), children.end(), child), children.end());
  EXPECT_EQ(waitpid(child, nullptr, 0), child);
}

}  // namespace
}  // namespace kestrova::platform
