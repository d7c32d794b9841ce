/*
 * Writes the rules shared by transfers as a list of options and values, then applies it to a
 * handle. common_settings builds the list from the URL, the stall limit and the environment
 * without calling libcurl; set_common sends each entry on.
 */
#include "services/http/curl.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <type_traits>

namespace kestrova::services::curl {

bool is_https(std::string_view url) {
  constexpr std::string_view kHttps = "https:";
  return url.size() >= kHttps.size() &&
         std::equal(kHttps.begin(), kHttps.end(), url.begin(), [](char a, char b) {
           return a == std::tolower(static_cast<unsigned char>(b));
         });
}

std::vector<Setting> common_settings(std::string_view url, std::chrono::seconds stall) {
  // A stall below one second becomes 1, because libcurl takes a low-speed time of 0 as no limit.
  std::vector<Setting> settings{
      {CURLOPT_PROTOCOLS_STR, std::string("http,https")},
      {CURLOPT_REDIR_PROTOCOLS_STR, std::string(is_https(url) ? "https" : "http,https")},
      {CURLOPT_LOW_SPEED_LIMIT, 1L},
      {CURLOPT_LOW_SPEED_TIME, static_cast<long>(std::max<std::chrono::seconds::rep>(stall.count(), 1))},
      {CURLOPT_NOSIGNAL, 1L},
      {CURLOPT_SSL_VERIFYPEER, 1L},
      {CURLOPT_SSL_VERIFYHOST, 2L},
  };
  if (const char* file = std::getenv("SSL_CERT_FILE"); file && *file)
    settings.push_back({CURLOPT_CAINFO, std::string(file)});
  if (const char* dir = std::getenv("SSL_CERT_DIR"); dir && *dir) settings.push_back({CURLOPT_CAPATH, std::string(dir)});
  return settings;
}

CURLcode set_common(CURL* easy, std::string_view url, std::chrono::seconds stall) {
  CURLcode first = CURLE_OK;
  for (const Setting& setting : common_settings(url, stall)) {
    const CURLcode code = std::visit(
        [&](const auto& value) {
          // The option call is variadic in C, so a string must go as a char pointer. libcurl
          // copies it, so the list may end with the loop.
          if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::string>)
            return curl::easy_setopt(easy, setting.option, value.c_str());
          else
            return curl::easy_setopt(easy, setting.option, value);
        },
        setting.value);
    // Later settings are still applied after a refusal, but only the first error is kept.
    if (first == CURLE_OK) first = code;
  }
  return first;
}

}  // namespace kestrova::services::curl
