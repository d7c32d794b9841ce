// The options every transfer of the host sets on its libcurl handle.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <ostream>

#include "services/http/curl.hpp"

namespace kestrova::services::curl {
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Setting. Without it a failed comparison would print the raw bytes of a setting.
void PrintTo(const Setting& setting, std::ostream* out) {
  *out << "option " << setting.option << " = ";
  std::visit([&](const auto& value) { *out << value; }, setting.value);
}
}  // namespace kestrova::services::curl

namespace kestrova::testing {
namespace {

using namespace std::chrono_literals;
using services::curl::Setting;

// A missing option comes back empty and so compares unequal to an expected setting, instead of the
// end iterator being read. Only the first match counts.
std::optional<Setting> find(const std::vector<Setting>& settings, CURLoption option) {
  const auto found = std::ranges::find(settings, option, &Setting::option);
  return found == settings.end() ? std::nullopt : std::optional(*found);
}

TEST(CurlSettings, AShippedTransferFailsOnceLessThanOneByteASecondMovedForThirtySeconds) {
  const auto settings = services::curl::common_settings("https://api.localhost/", services::curl::kStallTime);
  // libcurl gives up once the speed stays under the limit for the whole time, so the two options
  // work only together.
  EXPECT_EQ(find(settings, CURLOPT_LOW_SPEED_LIMIT), (Setting{CURLOPT_LOW_SPEED_LIMIT, 1L}));
  EXPECT_EQ(find(settings, CURLOPT_LOW_SPEED_TIME), (Setting{CURLOPT_LOW_SPEED_TIME, 30L}));
}

TEST(CurlSettings, FollowRedirectionsOffHttpsOnlyToHttpsAndStallForAtLeastASecond) {
  // A time of zero turns libcurl's stall check off, so 0 s has to come out as 1. The upper-case
  // row shows that the scheme is matched whatever its case.
  const struct {
    const char* url;
    std::chrono::seconds stall;
    const char* redirections;
    long stall_seconds;
  } rows[] = {
      {"https://api.localhost/", 30s, "https", 30},
      {"HTTPS://api.localhost/", 1s, "https", 1},
      {"http://127.0.0.1/", 5s, "http,https", 5},
      {"http://127.0.0.1/", 0s, "http,https", 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.url);
    const auto settings = services::curl::common_settings(row.url, row.stall);
    EXPECT_EQ(find(settings, CURLOPT_PROTOCOLS_STR), (Setting{CURLOPT_PROTOCOLS_STR, std::string("http,https")}));
    EXPECT_EQ(find(settings, CURLOPT_REDIR_PROTOCOLS_STR),
              (Setting{CURLOPT_REDIR_PROTOCOLS_STR, std::string(row.redirections)}));
    EXPECT_EQ(find(settings, CURLOPT_LOW_SPEED_TIME), (Setting{CURLOPT_LOW_SPEED_TIME, row.stall_seconds}));
    // Checked for the http rows too, since those may be redirected to https.
    EXPECT_EQ(find(settings, CURLOPT_SSL_VERIFYPEER), (Setting{CURLOPT_SSL_VERIFYPEER, 1L}));
    EXPECT_EQ(find(settings, CURLOPT_SSL_VERIFYHOST), (Setting{CURLOPT_SSL_VERIFYHOST, 2L}));
  }
}

}  // namespace
}  // namespace kestrova::testing
