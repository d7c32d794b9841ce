/*
 * Fills the table of libcurl functions that the header's wrappers call through, and initialises
 * libcurl as the last step of loading it.
 */
#include "services/http/curl_library.hpp"

#include <stdexcept>

#include "platform/library.hpp"

namespace kestrova::services::curl::detail {

const Library& library() {
  // Set up once, whichever thread comes first; the others wait for it.
  return platform::Library::load_once<Library>(
      "libcurl.so.4", "libcurl", [](const platform::Library& opened, Library& table) {
        // Only the string decides which function lands in a field, so a field added to the table
        // needs its own line here.
        opened.resolve("curl_global_init", table.global_init);
        opened.resolve("curl_easy_init", table.easy_init);
        opened.resolve("curl_easy_cleanup", table.easy_cleanup);
        opened.resolve("curl_easy_perform", table.easy_perform);
        opened.resolve("curl_easy_strerror", table.easy_strerror);
        opened.resolve("curl_easy_setopt", table.easy_setopt);
        opened.resolve("curl_easy_getinfo", table.easy_getinfo);
        opened.resolve("curl_slist_append", table.slist_append);
        opened.resolve("curl_slist_free_all", table.slist_free_all);
        opened.resolve("curl_url", table.url);
        opened.resolve("curl_url_cleanup", table.url_cleanup);
        opened.resolve("curl_url_set", table.url_set);
        opened.resolve("curl_url_get", table.url_get);
        opened.resolve("curl_url_strerror", table.url_strerror);
        opened.resolve("curl_free", table.free);
        // Runs through the table just filled, so it must follow the lookups. Being part of the
        // load, it is done before a caller can get the table and create a handle.
        if (table.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw std::runtime_error("cannot initialise libcurl");
      });
}

}  // namespace kestrova::services::curl::detail
