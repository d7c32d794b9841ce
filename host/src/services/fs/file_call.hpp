// One call of a file command as the file service reads it: its arguments (from the JSON arguments, or from the
// headers of a call that sent raw bytes), its options, and its paths placed under their base directory, resolved
// and tested against the file scopes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/service.hpp"
#include "permissions/file_scope.hpp"
#include "platform/dirs.hpp"
#include "services/fs/file_ops.hpp"

namespace kestrova::services::files {

// The `options` argument of a file command; absent members read as their defaults.
class Options {
 public:
  explicit Options(const bridge::Args& args);

  bool flag(std::string_view name, bool fallback) const;
  std::optional<std::uint64_t> number(std::string_view name) const;
  std::optional<mode_t> mode() const;

 private:
  const bridge::Json* member(std::string_view name) const;

  const bridge::Args& args_;
  const bridge::Json* value_;
};

class FileCall {
 public:
  FileCall(bridge::Request& request, const std::string& identifier);

  // The resolved path of argument `key`, placed under the base directory that option `base_option` names.
  // Throws "forbidden path: {path}" when the file scopes do not admit it, the path as given under its base
  // directory, and refuses a path that holds a NUL character (the system would read it only up to there) or
  // is not UTF-8.
  std::string path(std::string_view key = "path", std::string_view base_option = "baseDir",
                   permissions::LastLink last = permissions::LastLink::follow);

  // The data to write: the raw bytes of the call, or argument `data` as text or a list of byte values.
  std::string data() const;

  WriteMode write_mode() const;

 private:
  const platform::Dirs& dirs();
  // The command's scope record and the file service's global scope, with their variables made directories.
  const permissions::FileScope& scope();

  bridge::Request& request_;
  const bridge::Bytes* bytes_;
  bridge::Payload header_args_;

 public:
  bridge::Args args;
  Options options;

 private:
  const std::string& identifier_;
  std::optional<platform::Dirs> dirs_;
  std::optional<permissions::FileScope> scope_;
};

}  // namespace kestrova::services::files
