#include "services/http/curl_library.hpp"

#include <stdexcept>

#include "platform/library.hpp"

namespace kestrova::services::curl::detail {

namespace {

Library open() {
  platform::Library opened("libcurl.so.4", "libcurl");
  Library library{};
  opened.resolve("curl_global_init", library.global_init);
  opened.resolve("curl_easy_init", library.easy_init);
  opened.resolve("curl_easy_cleanup", library.easy_cleanup);
  opened.resolve("curl_easy_perform", library.easy_perform);
  opened.resolve("curl_easy_strerror", library.easy_strerror);
  opened.resolve("curl_easy_setopt", library.easy_setopt);
  opened.resolve("curl_easy_getinfo", library.easy_getinfo);
  opened.resolve("curl_slist_append", library.slist_append);
  opened.resolve("curl_slist_free_all", library.slist_free_all);
  opened.resolve("curl_url", library.url);
  opened.resolve("curl_url_cleanup", library.url_cleanup);
  opened.resolve("curl_url_set", library.url_set);
  opened.resolve("curl_url_get", library.url_get);
  opened.resolve("curl_url_strerror", library.url_strerror);
  opened.resolve("curl_free", library.free);
  if (library.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw std::runtime_error("cannot initialise libcurl");
  opened.keep_open();
  return library;
}

}  // namespace

const Library& library() {
  // Set up once, whichever thread comes first; the others wait for it.
  static const Library opened = open();
  return opened;
}

}  // namespace kestrova::services::curl::detail
