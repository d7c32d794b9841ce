// Libraries that the host opens when it first needs them rather than with the program (dlopen), so that a start
// does not load and set up what only a later page uses. An opened library stays open for the rest of the process:
// its threads, its registered types or a call still under way on another thread may outlive any holder.
#pragma once

#include <cstring>
#include <memory>
#include <string>

namespace kestrova::platform {

class Library {
 public:
  // Opens `soname` with its symbols kept to itself (no other library binds to them by name). Throws
  // std::runtime_error "cannot open <what>: <reason>" when it cannot; nothing stays open then.
  Library(const char* soname, std::string what);

  // Sets `out` to the address of the function `name`, as the function pointer type it has; throws
  // std::runtime_error "cannot open <what>: it has no <name>" when the library has none.
  template <class Function>
  void resolve(const char* name, Function& out) const {
    void* address = symbol(name);
    static_assert(sizeof out == sizeof address);
    std::memcpy(&out, &address, sizeof out);
  }

  // Leaves the library open for the rest of the process, once its functions are resolved and set up.
  void keep_open() { (void)handle_.release(); }

 private:
  struct Close {
    void operator()(void* handle) const;
  };

  void* symbol(const char* name) const;

  std::string what_;
  std::unique_ptr<void, Close> handle_;
};

}  // namespace kestrova::platform
