/*
 * Wraps dlopen and dlsym so that failures become exceptions naming the library, and the handle's
 * deleter closes it unless ownership is released.
 */
#include "platform/library.hpp"

#include <dlfcn.h>

#include <stdexcept>
#include <utility>

namespace kestrova::platform {

void Library::Close::operator()(void* handle) const { dlclose(handle); }

// RTLD_NOW binds undefined functions here, so a missing one fails the opening, not a later call.
Library::Library(const char* soname, std::string what)
    : what_(std::move(what)), handle_(dlopen(soname, RTLD_NOW | RTLD_LOCAL)) {
  if (!handle_) throw std::runtime_error("cannot open " + what_ + ": " + dlerror());
}

void* Library::symbol(const char* name) const {
  void* address = dlsym(handle_.get(), name);
  if (!address) throw std::runtime_error("cannot open " + what_ + ": it has no " + name);
  return address;
}

}  // namespace kestrova::platform
