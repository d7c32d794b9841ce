// The file scope of a command: which paths the file service may touch. Paths are resolved before they are tested
// (made absolute, "." and ".." removed, every symbolic link replaced by its target), and the service then works
// on the resolved path, so neither ".." nor a link can lead outside the admitted directories.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "permissions/permission_table.hpp"

namespace kestrova::permissions {

// Whether the last part of a path is followed when it is a symbolic link. Commands that act on a link itself
// (lstat, remove, rename) do not follow it; everything that reads or writes through it does.
enum class LastLink { follow, keep };

// The absolute, link-free form of `path`; a relative path is taken from `cwd`. Parts that do not exist yet are
// kept as they are (a file about to be created), but a ".." after them returns to real directories, whose links
// are resolved again. Throws std::runtime_error for a loop of links.
std::string resolve_path(std::string_view path, std::string_view cwd, LastLink last = LastLink::follow);

// The directory a scope variable stands for ("APPDATA" for "$APPDATA"), or nullopt when there is none.
using VariableLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The base-directory number a scope variable names ("APPDATA" → 14), or nullopt for an unknown name.
std::optional<std::uint16_t> scope_variable_directory(std::string_view name);

class FileScope {
 public:
  // The union of the given scope sets (null entries are skipped). A pattern's leading "$NAME" is replaced by the
  // resolved directory; a pattern whose variable has no directory is dropped.
  FileScope(const std::vector<const ScopeSet*>& sets, const VariableLookup& lookup);

  // Whether a resolved path matches an allow pattern and no deny pattern.
  bool admits(std::string_view resolved_path) const;

 private:
  std::vector<std::string> allow_;
  std::vector<std::string> deny_;
};

// `text` with every glob character escaped, so that it matches only itself.
std::string escape_glob(std::string_view text);

}  // namespace kestrova::permissions
