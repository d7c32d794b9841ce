/*
 * Walks an absolute path from "/" by trading one directory handle for the next, then does the file
 * calls relative to the handle it reached. The Place constructor walks once and keeps either an
 * open handle or an errno, which require and open look at first. make_directories walks the same
 * way but creates each part before entering it and throws on failure, while remove_tree starts
 * from a handle its caller holds and returns an errno.
 */
#include "services/fs/place.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace kestrova::services::files {

namespace {

// O_PATH asks for no read permission on the directory, so one that may be entered but not listed
// can still be passed. Such a handle serves openat and mkdirat but cannot be listed.
constexpr int kDirectory = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Goes from the directory `dir` into its part `part`, which must be a directory and no link; 0 or errno.
int enter(Fd& dir, const std::string& part) {
  Fd next(::openat(dir.get(), part.c_str(), kDirectory));
  if (!next) return errno;
  dir = std::move(next);
  return 0;
}

// Calls `visit(part, end)` for each part of an absolute path, `end` being where the part ends in it, until it
// returns an error.
template <class Visit>
int each_part(std::string_view path, Visit visit) {
  // Starts behind the leading slash; empty parts are skipped. "/a//b/" visits "a" with end 2 and
  // "b" with end 5, and "/" visits nothing.
  std::size_t start = 1;
  while (start < path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) {
      if (const int error = visit(std::string(path.substr(start, end - start)), end)) return error;
    }
    start = end + 1;
  }
  return 0;
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

Place::Place(std::string path) : path_(std::move(path)) {
  const std::size_t slash = path_.rfind('/');
  if (slash == std::string::npos || path_ == "/") {
    name_ = ".";
  } else {
    name_ = path_.substr(slash + 1);
  }
  // "/a/b" gives the name "b" and the parent "/a". "/a" gives an empty parent, so the walk stays
  // at the root.
  const std::string_view parent = std::string_view(path_).substr(0, name_ == "." ? path_.size() : slash);
  dir_ = Fd(::open("/", kDirectory));
  error_ = dir_ ? each_part(parent, [this](const std::string& part, std::size_t) { return enter(dir_, part); })
                : errno;
  // A walk that failed halfway leaves the handle of the last directory it entered, which must not
  // pass for the parent.
  if (error_) dir_.reset();
}

void Place::require(std::string_view what) const {
  if (error_) fail(what, path_, error_);
}

std::string Place::dir_path() const { return "/proc/self/fd/" + std::to_string(dir_.get()); }

Fd Place::open(int flags, mode_t mode) const {
  if (error_) {
    // Puts the stored reason back into errno, so callers read a failed walk and a failed openat
    // alike.
    errno = error_;
    return Fd();
  }
  return Fd(::openat(dir_.get(), name_.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode));
}

Fd Place::open_or_fail(std::string_view what, int flags, mode_t mode) const {
  require(what);
  Fd fd = open(flags, mode);
  if (!fd) fail(what, path_, errno);
  return fd;
}

void make_directories(const std::string& path, mode_t mode) {
  Fd dir(::open("/", kDirectory));
  if (!dir) fail("cannot create the directory", "/", errno);
  each_part(path, [&](const std::string& part, std::size_t end) {
    // Creating first and accepting EEXIST leaves no gap between a test and the creation; enter
    // then finds out whether what exists is a directory.
    int error = ::mkdirat(dir.get(), part.c_str(), mode) == 0 ? 0 : errno;
    if (error == 0 || error == EEXIST) error = enter(dir, part);
    // Something other than a directory (a file, or a link, whose target is not looked at) is in the way.
    if (error == ENOTDIR || error == ELOOP) error = ENOTDIR;
    if (error) fail("cannot create the directory", path.substr(0, end), error);
    return 0;
  });
}

int remove_tree(int dir, const char* name) {
  struct stat st {};
  // Looks at a link itself, so a link to a directory is unlinked below like a file.
  if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return ::unlinkat(dir, name, 0) == 0 ? 0 : errno;
  {
    // Opened for reading because an O_PATH handle cannot be listed. O_NOFOLLOW makes this fail if
    // a link replaced the directory since fstatat.
    const int fd = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno;
    // From here the stream owns fd and closes it; only when fdopendir fails is it closed by hand,
    // with errno saved first.
    const std::unique_ptr<DIR, DirCloser> entries(::fdopendir(fd));
    if (!entries) {
      const int error = errno;
      ::close(fd);
      return error;
    }
    while (const dirent* entry = ::readdir(entries.get())) {
      const std::string_view child = entry->d_name;
      if (child == "." || child == "..") continue;
      if (const int error = remove_tree(::dirfd(entries.get()), entry->d_name)) return error;
    }
  }
  return ::unlinkat(dir, name, AT_REMOVEDIR) == 0 ? 0 : errno;
}

}  // namespace kestrova::services::files
