// The file operations behind the file service, on paths that were already resolved and admitted. Failures are
// thrown as bridge::CommandError with the path and the system's reason.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/ipc.hpp"

namespace kestrova::services::files {

// Owns one file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.release();
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset();

 private:
  int fd_ = -1;
};

// "{what} {path}: {the system's reason for errno}".
[[noreturn]] void fail(std::string_view what, std::string_view path, int error);

// How a write treats the file that is there.
struct WriteMode {
  bool append = false;
  bool create = true;       // create the file when it is missing
  bool create_new = false;  // fail when the file exists
  std::optional<mode_t> mode;  // permissions of a new file (before the umask); default 0666
};

// Writes `data` to `path`. Unless appending, the file is replaced in one step: the bytes go to a temporary file in
// the same directory, which is flushed to disk and then renamed over the file, so that a reader sees either the
// old content or the new, never a part. The permissions of a replaced file are kept. Temporary files of earlier
// writes of the same file that were killed before they were done are removed first.
void write_file(const std::string& path, std::string_view data, const WriteMode& mode);

// The whole content of a regular file.
std::string read_file(const std::string& path);

// Creates a directory; with `recursive` also its missing parents, and an existing directory is no error.
void make_directory(const std::string& path, bool recursive, mode_t mode);

// Removes a file, a link or an empty directory; with `recursive` also a directory and everything below it.
void remove(const std::string& path, bool recursive);

// The metadata of the file at `path` (of the link itself when `follow` is false) or of an open descriptor.
bridge::Json stat_path(const std::string& path, bool follow);
bridge::Json stat_fd(int fd, std::string_view name);

// The entries of a directory, sorted by name.
bridge::Json read_directory(const std::string& path);

// Reads up to `length` bytes (fewer at the end of the file).
bridge::Bytes read_some(int fd, std::uint64_t length, std::string_view name);
void write_all(int fd, std::string_view data, std::string_view name);

// Whether `text` is well-formed UTF-8.
bool is_utf8(std::string_view text);

}  // namespace kestrova::services::files
