// libcurl, opened when the host first needs it rather than with the program: the library and the dozen it brings
// (TLS, LDAP, SSH, Kerberos and more), loaded and set up, cost every start about 35 ms before its window could open.
// The host calls libcurl only through the functions here, named after libcurl's own without their "curl_" prefix:
// functions of the executable under libcurl's own names would also catch libcurl's calls to itself.
#pragma once

#include <curl/curl.h>

namespace kestrova::services::curl {

namespace detail {

// The functions of the opened library that the host calls.
struct Library {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_perform) easy_perform;
  decltype(&::curl_easy_strerror) easy_strerror;
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
  decltype(&::curl_url) url;
  decltype(&::curl_url_cleanup) url_cleanup;
  decltype(&::curl_url_set) url_set;
  decltype(&::curl_url_get) url_get;
  decltype(&::curl_url_strerror) url_strerror;
  decltype(&::curl_free) free;
};

// Opens the library and runs its global set-up the first time; throws std::runtime_error when either fails (the next
// call tries again). It stays open for the rest of the process: a transfer may still be under way on another thread
// as the process ends.
const Library& library();

}  // namespace detail

// Opens libcurl ahead of its first use (see `detail::library`).
inline void open_library() { (void)detail::library(); }

inline CURL* easy_init() { return detail::library().easy_init(); }
inline void easy_cleanup(CURL* easy) { detail::library().easy_cleanup(easy); }
inline CURLcode easy_perform(CURL* easy) { return detail::library().easy_perform(easy); }
inline const char* easy_strerror(CURLcode code) { return detail::library().easy_strerror(code); }
// `value` goes to libcurl with its own type: a long, a curl_off_t, a pointer or a callback, as `option` takes.
template <class Value>
CURLcode easy_setopt(CURL* easy, CURLoption option, Value value) {
  return detail::library().easy_setopt(easy, option, value);
}
template <class Value>
CURLcode easy_getinfo(CURL* easy, CURLINFO info, Value* out) {
  return detail::library().easy_getinfo(easy, info, out);
}
inline curl_slist* slist_append(curl_slist* list, const char* line) { return detail::library().slist_append(list, line); }
inline void slist_free_all(curl_slist* list) { detail::library().slist_free_all(list); }
inline CURLU* url() { return detail::library().url(); }
inline void url_cleanup(CURLU* url) { detail::library().url_cleanup(url); }
inline CURLUcode url_set(CURLU* url, CURLUPart part, const char* content, unsigned int flags) {
  return detail::library().url_set(url, part, content, flags);
}
inline CURLUcode url_get(CURLU* url, CURLUPart part, char** content, unsigned int flags) {
  return detail::library().url_get(url, part, content, flags);
}
inline const char* url_strerror(CURLUcode code) { return detail::library().url_strerror(code); }
inline void free(void* text) { detail::library().free(text); }

}  // namespace kestrova::services::curl
