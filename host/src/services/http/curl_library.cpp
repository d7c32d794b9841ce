#include "services/http/curl_library.hpp"

#include <dlfcn.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

namespace kestrova::services::curl::detail {

namespace {

struct Close {
  void operator()(void* handle) const { dlclose(handle); }
};

// The address of `name` in the opened library, as a pointer to the function type `Function`.
template <class Function>
void resolve(void* handle, const char* name, Function& out) {
  void* address = dlsym(handle, name);
  if (!address) throw std::runtime_error(std::string("cannot open libcurl: it has no ") + name);
  static_assert(sizeof out == sizeof address);
  std::memcpy(&out, &address, sizeof out);
}

Library open() {
  // Its own symbols stay its own (RTLD_LOCAL): no other library binds to them by name.
  std::unique_ptr<void, Close> handle(dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL));
  if (!handle) throw std::runtime_error(std::string("cannot open libcurl: ") + dlerror());
  Library library{};
  void* h = handle.get();
  resolve(h, "curl_global_init", library.global_init);
  resolve(h, "curl_easy_init", library.easy_init);
  resolve(h, "curl_easy_cleanup", library.easy_cleanup);
  resolve(h, "curl_easy_perform", library.easy_perform);
  resolve(h, "curl_easy_strerror", library.easy_strerror);
  resolve(h, "curl_easy_setopt", library.easy_setopt);
  resolve(h, "curl_easy_getinfo", library.easy_getinfo);
  resolve(h, "curl_slist_append", library.slist_append);
  resolve(h, "curl_slist_free_all", library.slist_free_all);
  resolve(h, "curl_url", library.url);
  resolve(h, "curl_url_cleanup", library.url_cleanup);
  resolve(h, "curl_url_set", library.url_set);
  resolve(h, "curl_url_get", library.url_get);
  resolve(h, "curl_url_strerror", library.url_strerror);
  resolve(h, "curl_free", library.free);
  if (library.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw std::runtime_error("cannot initialise libcurl");
  (void)handle.release();  // open for the rest of the process
  return library;
}

}  // namespace

const Library& library() {
  // Set up once, whichever thread comes first; the others wait for it.
  static const Library opened = open();
  return opened;
}

}  // namespace kestrova::services::curl::detail
