// Libraries that the host opens when it first needs them rather than with the program (dlopen), so that a start
// does not load and set up what only a later page uses. An opened library stays open for the rest of the process:
// its threads, its registered types or a call still under way on another thread may outlive any holder.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <utility>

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

  // Opens `soname` and fills a `Table` of its functions with `bind(library, table)`, which resolves each of them and
  // may set the library up; then leaves the library open for the rest of the process. Whatever `bind` throws goes
  // on unchanged, and the library is closed again.
  template <class Table, class Bind>
  static Table load(const char* soname, std::string what, Bind bind) {
    Library opened(soname, std::move(what));
    Table table{};
    bind(std::as_const(opened), table);
    (void)opened.handle_.release();
    return table;
  }

  // `load` the first time it succeeds, whichever thread comes first (the others wait for it); a call that throws
  // leaves the next to try again. Each loader (each `Bind`) has a table of its own.
  template <class Table, class Bind>
  static const Table& load_once(const char* soname, const char* what, Bind bind) {
    static const Table table = load<Table>(soname, what, std::move(bind));
    return table;
  }

 private:
  struct Close {
    void operator()(void* handle) const;
  };

  void* symbol(const char* name) const;

  std::string what_;
  std::unique_ptr<void, Close> handle_;
};

}  // namespace kestrova::platform
