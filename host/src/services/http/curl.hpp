// RAII owners of libcurl's handles.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <stdexcept>

namespace kestrova::services::curl {

struct EasyCleanup {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct SlistCleanup {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct UrlCleanup {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct Free {
  void operator()(char* text) const { curl_free(text); }
};

using Easy = std::unique_ptr<CURL, EasyCleanup>;
using Url = std::unique_ptr<CURLU, UrlCleanup>;
using Text = std::unique_ptr<char, Free>;

// A header list that grows by appending.
class Slist {
 public:
  void append(const char* line) {
    curl_slist* grown = curl_slist_append(list_.get(), line);
    if (!grown) throw std::bad_alloc();
    (void)list_.release();
    list_.reset(grown);
  }
  curl_slist* get() const { return list_.get(); }

 private:
  std::unique_ptr<curl_slist, SlistCleanup> list_;
};

// libcurl's process-wide set-up; counted by libcurl, so each owner may come and go.
class Global {
 public:
  Global() {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw std::runtime_error("cannot initialise libcurl");
  }
  ~Global() { curl_global_cleanup(); }
  Global(const Global&) = delete;
  Global& operator=(const Global&) = delete;
};

}  // namespace kestrova::services::curl
