// Where a file operation acts: a path that the file scopes admitted, reached again from the root one part at a
// time without following any link, and held by the handle of the directory that contains it. The path was
// resolved to its link-free form before the check, so a link met on the way now was put there after the check
// (a folder swapped for a link to somewhere else): the operation then fails instead of following it out of the
// scope. The operations work relative to the directory handle (openat and the like), never by name again.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "services/fs/file_ops.hpp"

namespace kestrova::services::files {

class Place {
 public:
  // `path` is absolute and resolved. Never throws: error() tells whether its directory could be reached.
  explicit Place(std::string path);

  // The system's reason (errno) when the directory could not be reached, else 0.
  int error() const { return error_; }
  // Throws "{what} {path}: {reason}" when the directory could not be reached.
  void require(std::string_view what) const;

  const std::string& path() const { return path_; }
  int dir() const { return dir_.get(); }
  // The last part of the path ("." for the root).
  const char* name() const { return name_.c_str(); }
  // The directory as a path through its handle ("/proc/self/fd/N"), for calls that take a path only.
  std::string dir_path() const;

  // Opens the file itself (never a link in its place); on failure an empty Fd, with errno set.
  Fd open(int flags, mode_t mode = 0) const;
  // Opens the file or throws "{what} {path}: {reason}".
  Fd open_or_fail(std::string_view what, int flags, mode_t mode = 0) const;

 private:
  std::string path_;
  std::string name_;
  Fd dir_;
  int error_ = 0;
};

// Makes the directory `path` (absolute, resolved) and those of its parents that are missing; parts that exist as
// directories are passed over. Fails as "cannot create the directory {the part}: {reason}"; a link on the way
// counts as a part that is no directory.
void make_directories(const std::string& path, mode_t mode);

// Removes `name` in the directory `dir`: a file or a link, or a directory with everything below it (links are
// removed, never followed). Returns 0, or the system's reason for the first failure.
int remove_tree(int dir, const char* name);

}  // namespace kestrova::services::files
