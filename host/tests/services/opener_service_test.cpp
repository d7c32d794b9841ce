#include <gtest/gtest.h>

#include "services/dispatch_fixture.hpp"
#include "services/opener/opener_service.hpp"

namespace kestrova::testing {
namespace {

using bridge::Json;

// Opening reaches the desktop's default programs, so only refusals are tried here; the end-to-end test of the
// link script opens an address through a stand-in browser.
TEST(OpenerService, OpensOnlyWebMailAndPhoneAddresses) {
  DispatchFixture host;
  host.add(services::make_opener_service());
  for (const char* path : {"file:///etc/passwd", "/usr/bin/xterm", "javascript:alert(1)", "ftp://files.localhost/a",
                           "smb://server/share", "data:text/html,<b>x</b>", "https://", "http:/relative", "",
                           "kestrova://localhost/index.html"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(DispatchFixture::error_of(host.send("plugin:shell|open", {{"path", path}})),
              std::string("not allowed to open ") + path + ": only http, https, mailto and tel addresses are opened");
  }
  EXPECT_EQ(DispatchFixture::error_of(host.send("plugin:shell|open", {{"path", "https://kestrova.localhost/"},
                                                                      {"with", "firefox"}})),
            "opening with a chosen program is not supported");
  EXPECT_EQ(DispatchFixture::error_of(host.send("plugin:shell|open", Json::object())),
            "invalid args `path` for command `open`: command open missing required key path");
}

}  // namespace
}  // namespace kestrova::testing
