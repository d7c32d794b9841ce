// RAII for the C handles of GLib, GTK and WebKit: a move-only owner with a release function, and the GObject
// reference form of it.
#pragma once

#include <memory>
#include <utility>

#include <glib-object.h>

namespace kestrova::shell {

template <class T, void (*Release)(T*)>
struct Releaser {
  void operator()(T* p) const {
    if (p) Release(p);
  }
};

template <class T, void (*Release)(T*)>
using Handle = std::unique_ptr<T, Releaser<T, Release>>;

template <class T>
struct ObjectReleaser {
  void operator()(T* p) const {
    if (p) g_object_unref(p);
  }
};

// Owns one reference of a GObject.
template <class T>
using Ref = std::unique_ptr<T, ObjectReleaser<T>>;

// Adopts a reference the caller already owns (transfer full).
template <class T>
Ref<T> adopt(T* object) {
  return Ref<T>(object);
}

struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};
using GString_ = std::unique_ptr<char, GFreeDeleter>;

struct GErrorDeleter {
  void operator()(GError* e) const {
    if (e) g_error_free(e);
  }
};
using Error = std::unique_ptr<GError, GErrorDeleter>;

// For out-parameters: `GError* raw = nullptr; call(&raw); Error error(raw);`

}  // namespace kestrova::shell
