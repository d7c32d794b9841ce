// The file service. Every path is placed under its base directory, resolved (dots and links) and tested against
// the file scopes before anything touches it; the command then works on the resolved path.
//
// Arguments: `path` and `options` ({baseDir, recursive, create, createNew, append, mode, ...}); `rename` takes
// `oldPath`/`newPath` with `oldPathBaseDir`/`newPathBaseDir`, `copy_file` `fromPath`/`toPath` with
// `fromPathBaseDir`/`toPathBaseDir`. A call that sends its data as raw bytes (`write_file`, `write`) carries the
// other arguments in the headers `path` and `options` (URL-encoded; options as JSON text) or `rid`.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <optional>

#include "services/fs/file_call.hpp"
#include "services/fs/file_ops.hpp"
#include "services/fs/fs_service.hpp"
#include "services/fs/place.hpp"

namespace kestrova::services {

namespace {

using bridge::Json;
using bridge::Request;
using bridge::RunsOn;
using files::FileCall;
using files::Options;
using permissions::LastLink;

// An open file kept for the page.
class FileHandle final : public bridge::Resource {
 public:
  FileHandle(files::Fd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}
  void close() override {
    std::scoped_lock guard(lock_);
    fd_.reset();
  }
  // Runs `action(fd, path)` with the handle to itself.
  template <class Action>
  auto use(Action action) {
    std::scoped_lock guard(lock_);
    if (!fd_) throw bridge::CommandError("the file is closed");
    return action(fd_.get(), path_);
  }

 private:
  std::mutex lock_;
  files::Fd fd_;
  std::string path_;
};

// A text file read line by line.
class LineReader final : public bridge::Resource {
 public:
  LineReader(files::Fd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}

  // The next line without its line break, or nullopt after the last.
  std::optional<std::string> next() {
    std::scoped_lock guard(lock_);
    for (;;) {
      const auto newline = buffer_.find('\n');
      if (newline != std::string::npos || (at_end_ && !buffer_.empty())) {
        std::string line = buffer_.substr(0, newline);
        buffer_.erase(0, newline == std::string::npos ? buffer_.size() : newline + 1);
        if (line.ends_with('\r')) line.pop_back();
        if (!files::is_utf8(line)) throw bridge::CommandError("cannot read " + path_ + ": the file is not UTF-8 text");
        return line;
      }
      if (at_end_) return std::nullopt;
      const bridge::Bytes chunk = files::read_some(fd_.get(), 1 << 16, path_);
      at_end_ = chunk.empty();
      buffer_.append(chunk.begin(), chunk.end());
    }
  }

 private:
  std::mutex lock_;
  files::Fd fd_;
  std::string path_;
  std::string buffer_;
  bool at_end_ = false;
};

files::Fd open_file(const std::string& path, int flags, mode_t mode) {
  return files::Place(path).open_or_fail("cannot open", flags, mode);
}

// Copies the content and the permissions of a regular file over another file, or to a new one.
void copy_file(const std::string& from, const std::string& to) {
  const files::Place source(from), target(to);
  files::Fd in = source.open_or_fail("cannot copy", O_RDONLY);
  struct stat st {}, existing {};
  if (::fstat(in.get(), &st) != 0) files::fail("cannot copy", from, errno);
  if (!S_ISREG(st.st_mode)) files::fail("cannot copy", from, ENOTSUP);
  target.require("cannot copy");
  // Not onto itself, which opening it for the copy would empty.
  if (::fstatat(target.dir(), target.name(), &existing, AT_SYMLINK_NOFOLLOW) == 0 && existing.st_dev == st.st_dev &&
      existing.st_ino == st.st_ino)
    files::fail("cannot copy", from, EEXIST);
  files::Fd out = target.open(O_WRONLY | O_CREAT | O_TRUNC, st.st_mode & 07777);
  if (!out || ::fchmod(out.get(), st.st_mode & 07777) != 0) files::fail("cannot copy", from, errno);
  for (;;) {
    const bridge::Bytes chunk = files::read_some(in.get(), 1 << 16, from);
    if (chunk.empty()) break;
    files::write_all(out.get(), std::string_view(reinterpret_cast<const char*>(chunk.data()), chunk.size()), to);
  }
  if (::close(out.release()) != 0) files::fail("cannot copy", from, errno);
}

// open: `read` unless another access is asked for; creating or truncating needs write access.
int open_flags(const Options& options) {
  const bool append = options.flag("append", false);
  const bool write = options.flag("write", false);
  const bool read = options.flag("read", !write && !append);
  const bool truncate = options.flag("truncate", false);
  const bool create = options.flag("create", false);
  const bool create_new = options.flag("createNew", false);
  if ((truncate || create || create_new) && !(write || append))
    throw bridge::CommandError("creating or truncating a file needs write or append access");
  if (!read && !write && !append) throw bridge::CommandError("a file needs read, write or append access");
  int flags = (write || append) ? (read ? O_RDWR : O_WRONLY) : O_RDONLY;
  if (append) flags |= O_APPEND;
  if (truncate) flags |= O_TRUNC;
  if (create || create_new) flags |= O_CREAT;
  if (create_new) flags |= O_EXCL;
  return flags;
}

class FsService final : public bridge::Service {
 public:
  explicit FsService(std::string identifier) : Service("fs"), identifier_(std::move(identifier)) {
    // Every file command can block on the disk, so all of them run on the worker pool.
    command("exists", [](FileCall& call, Request&) -> bridge::Response {
      const files::Place place(call.path());
      struct stat st {};
      int error = place.error();
      if (!error && ::fstatat(place.dir(), place.name(), &st, AT_SYMLINK_NOFOLLOW) != 0) error = errno;
      if (error == ENOENT || error == ENOTDIR) return Json(false);
      // The resolved path has no link at its end: one there now was swapped in since the check.
      if (!error && S_ISLNK(st.st_mode)) error = ELOOP;
      if (error) files::fail("cannot read the metadata of", place.path(), error);
      return Json(true);
    });
    command("mkdir", [](FileCall& call, Request&) -> bridge::Response {
      files::make_directory(call.path(), call.options.flag("recursive", false), call.options.mode().value_or(0777));
      return Json(nullptr);
    });
    command("read_file", [](FileCall& call, Request&) -> bridge::Response {
      const std::string content = files::read_file(call.path());
      return bridge::Bytes(content.begin(), content.end());
    });
    command("read_text_file", [](FileCall& call, Request&) -> bridge::Response {
      const std::string path = call.path();
      std::string content = files::read_file(path);
      if (!files::is_utf8(content)) throw bridge::CommandError("cannot read " + path + ": the file is not UTF-8 text");
      return Json(std::move(content));
    });
    command("read_dir", [](FileCall& call, Request&) -> bridge::Response {
      return files::read_directory(call.path());
    });
    for (const char* name : {"write_file", "write_text_file"}) {
      command(name, [](FileCall& call, Request&) -> bridge::Response {
        const std::string path = call.path();
        files::write_file(path, call.data(), call.write_mode());
        return Json(nullptr);
      });
    }
    command("remove", [](FileCall& call, Request&) -> bridge::Response {
      files::remove(call.path("path", "baseDir", LastLink::keep), call.options.flag("recursive", false));
      return Json(nullptr);
    });
    command("rename", [](FileCall& call, Request&) -> bridge::Response {
      const files::Place from(call.path("oldPath", "oldPathBaseDir", LastLink::keep));
      const files::Place to(call.path("newPath", "newPathBaseDir", LastLink::keep));
      from.require("cannot rename");
      if (to.error()) files::fail("cannot rename", from.path(), to.error());
      if (::renameat(from.dir(), from.name(), to.dir(), to.name()) != 0)
        files::fail("cannot rename", from.path(), errno);
      return Json(nullptr);
    });
    command("copy_file", [](FileCall& call, Request&) -> bridge::Response {
      const std::string from = call.path("fromPath", "fromPathBaseDir");
      copy_file(from, call.path("toPath", "toPathBaseDir"));
      return Json(nullptr);
    });
    command("stat", [](FileCall& call, Request&) -> bridge::Response {
      return files::stat_path(call.path(), true);
    });
    command("lstat", [](FileCall& call, Request&) -> bridge::Response {
      return files::stat_path(call.path("path", "baseDir", LastLink::keep), false);
    });
    command("truncate", [](FileCall& call, Request&) -> bridge::Response {
      const std::string path = call.path();
      const auto length = call.args.optional_u64("len").value_or(0);
      const files::Fd fd = files::Place(path).open_or_fail("cannot truncate", O_WRONLY);
      if (::ftruncate(fd.get(), static_cast<off_t>(length)) != 0) files::fail("cannot truncate", path, errno);
      return Json(nullptr);
    });

    // Open files, kept in the resource table until the page closes them.
    command("open", [](FileCall& call, Request& request) -> bridge::Response {
      const int flags = open_flags(call.options);
      const std::string path = call.path();
      auto fd = open_file(path, flags, call.options.mode().value_or(0666));
      return Json(request.runtime.resources.add(std::make_shared<FileHandle>(std::move(fd), path)));
    });
    command("create", [](FileCall& call, Request& request) -> bridge::Response {
      const std::string path = call.path();
      auto fd = open_file(path, O_RDWR | O_CREAT | O_TRUNC, call.options.mode().value_or(0666));
      return Json(request.runtime.resources.add(std::make_shared<FileHandle>(std::move(fd), path)));
    });
    command("read", [](FileCall& call, Request& request) -> bridge::Response {
      const std::uint32_t length = call.args.u32("len");
      return handle(call, request)->use([&](int fd, const std::string& path) {
        return files::read_some(fd, length, path);
      });
    });
    command("write", [](FileCall& call, Request& request) -> bridge::Response {
      const std::string data = call.data();
      return handle(call, request)->use([&](int fd, const std::string& path) {
        files::write_all(fd, data, path);
        return Json(data.size());
      });
    });
    command("seek", [](FileCall& call, Request& request) -> bridge::Response {
      const std::int64_t offset = call.args.i64("offset");
      const std::uint32_t whence = call.args.u32("whence");
      if (whence > 2) call.args.fail("whence", "expected 0 (start), 1 (current) or 2 (end)");
      static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
      return handle(call, request)->use([&](int fd, const std::string& path) {
        const off_t position = ::lseek(fd, static_cast<off_t>(offset), kWhence[whence]);
        if (position < 0) files::fail("cannot seek in", path, errno);
        return Json(static_cast<std::uint64_t>(position));
      });
    });
    command("fstat", [](FileCall& call, Request& request) -> bridge::Response {
      return handle(call, request)->use([](int fd, const std::string& path) { return files::stat_fd(fd, path); });
    });
    command("ftruncate", [](FileCall& call, Request& request) -> bridge::Response {
      const auto length = call.args.optional_u64("len").value_or(0);
      return handle(call, request)->use([&](int fd, const std::string& path) {
        if (::ftruncate(fd, static_cast<off_t>(length)) != 0) files::fail("cannot truncate", path, errno);
        return Json(nullptr);
      });
    });

    // Reading a text file line by line: a handle, then one line per call and null after the last, which also
    // drops the handle.
    command("read_text_file_lines", [](FileCall& call, Request& request) -> bridge::Response {
      const std::string path = call.path();
      auto fd = open_file(path, O_RDONLY, 0);
      return Json(request.runtime.resources.add(std::make_shared<LineReader>(std::move(fd), path)));
    });
    command("read_text_file_lines_next", [](FileCall& call, Request& request) -> bridge::Response {
      const std::uint32_t rid = call.args.u32("rid");
      const auto reader = request.runtime.resources.get<LineReader>(rid);
      auto line = reader->next();
      if (line) return Json(std::move(*line));
      request.runtime.resources.close(rid);
      return Json(nullptr);
    });

    // Watching files for changes is not offered on this platform.
    for (const char* name : {"watch", "unwatch"})
      command(name, [](FileCall&, Request&) -> bridge::Response {
        throw bridge::CommandError("watching files is not supported");
      });
  }

 private:
  using FileHandler = std::function<bridge::Response(FileCall&, Request&)>;

  void command(std::string name, FileHandler handler) {
    on(std::move(name), [this, handler = std::move(handler)](Request& request) {
      FileCall call(request, identifier_);
      return handler(call, request);
    }, RunsOn::worker);
  }

  static std::shared_ptr<FileHandle> handle(FileCall& call, Request& request) {
    return request.runtime.resources.get<FileHandle>(call.args.u32("rid"));
  }

  std::string identifier_;
};

}  // namespace

std::unique_ptr<bridge::Service> make_fs_service(std::string identifier) {
  return std::make_unique<FsService>(std::move(identifier));
}

}  // namespace kestrova::services
