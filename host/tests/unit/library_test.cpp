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

}  // namespace
}  // namespace kestrova::platform
