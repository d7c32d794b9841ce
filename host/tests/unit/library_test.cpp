#include <dlfcn.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "platform/library.hpp"

namespace kestrova::platform {
namespace {

// The message of what `open` throws, or "" when it throws nothing.
template <class Open>
std::string failure_of(Open open) {
  try {
    open();
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "";
}

TEST(Library, ResolvesTheFunctionsItHasAndNamesWhatItLacks) {
  Library zlib("libz.so.1", "zlib");
  const char* (*version)() = nullptr;
  zlib.resolve("zlibVersion", version);
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(std::string(version()).substr(0, 2), "1.");

  void (*missing)() = nullptr;
  EXPECT_EQ(failure_of([&] { zlib.resolve("kestrova_no_such_function", missing); }),
            "cannot open zlib: it has no kestrova_no_such_function");
  EXPECT_EQ(missing, nullptr);
}

TEST(Library, ALibraryThatIsNotThereFailsWithItsNameAndTheReason) {
  const std::string message = failure_of([] { Library("libkestrova-not-installed.so.9", "the test library"); });
  EXPECT_EQ(message.rfind("cannot open the test library: ", 0), 0u) << message;
  EXPECT_NE(message.find("libkestrova-not-installed.so.9"), std::string::npos) << message;
}

// The functions of libbz2 that the tests below call: a library that nothing else in this program loads, so whether
// it is open tells what the loader did with it.
struct Bzip2 {
  const char* (*version)();
};
constexpr const char* kBzip2 = "libbz2.so.1.0";

bool is_open(const char* soname) {
  void* handle = dlopen(soname, RTLD_NOW | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
}

TEST(Library, LoadsATableOfFunctionsAndKeepsTheLibraryOpenOnlyWhenItIsComplete) {
  ASSERT_FALSE(is_open(kBzip2)) << "the test needs a library that this program has not loaded";
  const std::string missing = failure_of([] {
    Library::load<Bzip2>(kBzip2, "bzip2", [](const Library& opened, Bzip2& table) {
      opened.resolve("BZ2_bzlibVersion", table.version);
      void (*none)() = nullptr;
      opened.resolve("kestrova_no_such_function", none);
    });
  });
  EXPECT_EQ(missing, "cannot open bzip2: it has no kestrova_no_such_function");
  EXPECT_FALSE(is_open(kBzip2));

  const Bzip2 table = Library::load<Bzip2>(
      kBzip2, "bzip2", [](const Library& opened, Bzip2& out) { opened.resolve("BZ2_bzlibVersion", out.version); });
  ASSERT_NE(table.version, nullptr);
  EXPECT_EQ(std::string(table.version()).substr(0, 2), "1.");
  EXPECT_TRUE(is_open(kBzip2));
}

// Loaded once by the first call that succeeds: a failed one leaves the next to try again.
struct Counted {
  const char* (*version)();
};
const Counted& counted(bool fail, int& attempts) {
  return Library::load_once<Counted>("libz.so.1", "zlib", [fail, &attempts](const Library& opened, Counted& table) {
    ++attempts;
    if (fail) throw std::runtime_error("cannot initialise zlib");
    opened.resolve("zlibVersion", table.version);
  });
}

TEST(Library, LoadsOnceTheFirstCallThatSucceeds) {
  int attempts = 0;
  EXPECT_EQ(failure_of([&] { (void)counted(true, attempts); }), "cannot initialise zlib");
  const Counted& first = counted(false, attempts);
  const Counted& second = counted(true, attempts);
  EXPECT_EQ(&first, &second);
  EXPECT_EQ(attempts, 2);
  EXPECT_NE(first.version, nullptr);
}

}  // namespace
}  // namespace kestrova::platform
