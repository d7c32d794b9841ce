// RAII owners of libcurl's handles, and the settings every transfer of the host shares.
#pragma once

#include "services/http/curl_library.hpp"

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kestrova::services::curl {

struct EasyCleanup {
  void operator()(CURL* easy) const { easy_cleanup(easy); }
};
struct SlistCleanup {
  void operator()(curl_slist* list) const { slist_free_all(list); }
};
struct UrlCleanup {
  void operator()(CURLU* url) const { url_cleanup(url); }
};
struct Free {
  void operator()(char* text) const { curl::free(text); }
};

using Easy = std::unique_ptr<CURL, EasyCleanup>;
using Url = std::unique_ptr<CURLU, UrlCleanup>;
using Text = std::unique_ptr<char, Free>;

// A header list that grows by appending.
class Slist {
 public:
  void append(const char* line) {
    curl_slist* grown = slist_append(list_.get(), line);
    if (!grown) throw std::bad_alloc();
    (void)list_.release();
    list_.reset(grown);
  }
  curl_slist* get() const { return list_.get(); }

 private:
  std::unique_ptr<curl_slist, SlistCleanup> list_;
};

// A transfer fails once no byte has moved for this long (less than one byte a second over the whole time); a slow
// but live one goes on however long it takes.
inline constexpr std::chrono::seconds kStallTime{30};

// One option of a transfer, as handed to easy_setopt.
struct Setting {
  CURLoption option;
  std::variant<long, std::string> value;
  bool operator==(const Setting&) const = default;
};

// What every transfer does the same way: http and https only, and a redirection of a transfer that started on
// https never to plain http; the stall limit above (`stall`, shorter only in tests); no signals; certificates
// verified against the authorities SSL_CERT_FILE and SSL_CERT_DIR name when set, as they do for OpenSSL's tools.
std::vector<Setting> common_settings(std::string_view url, std::chrono::seconds stall);

// Sets `common_settings` on the handle. Returns the first setting libcurl refused, or CURLE_OK.
CURLcode set_common(CURL* easy, std::string_view url, std::chrono::seconds stall);

// Whether `url` starts with the scheme "https:" (in any case).
bool is_https(std::string_view url);

}  // namespace kestrova::services::curl
