/*
 * Carries out the file operations with system calls relative to an open directory, using the
 * directory and last name that a Place supplies for each path. Writes to regular files normally go
 * through a temporary file that is filled, flushed and renamed, and its destructor cleans up if
 * any step throws. Metadata calls do not follow a link at the last name, because the caller has
 * already resolved the path. Errors from the system end in one function that turns the error
 * number into an exception.
 */
#include "services/fs/file_ops.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <random>
#include <system_error>
#include <vector>

#include "bridge/errors.hpp"
#include "platform/staging.hpp"
#include "services/fs/place.hpp"

namespace kestrova::services::files {

using bridge::Json;

// Setting -1 after the close keeps a later reset or the destructor from closing the same number
// again, which may by then belong to another file.
void Fd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// The error number is taken by value, so building the message cannot change it even when the
// caller passes errno.
void fail(std::string_view what, std::string_view path, int error) {
  throw bridge::CommandError(std::string(what) + " " + std::string(path) + ": " +
                             std::error_code(error, std::system_category()).message());
}

namespace {

// Must agree with the "%08x" format below, or the sweep would no longer recognise the names made
// here.
constexpr std::size_t kTempRandom = 8;  // hex digits
constexpr std::string_view kTempSuffix = ".tmp";

// A temporary file beside its destination (".{name}.{8 hex digits}.tmp"), removed again unless it was renamed
// into place. It holds the writer's lock until then; those of writes that were killed are removed first.
class TempFile {
 public:
  TempFile(const Place& destination, mode_t mode) : dir_(destination.dir()) {
    // Short enough that the name stays within the file system's limit whatever the destination's length.
    const std::string prefix = "." + std::string(destination.name()).substr(0, 200) + ".";
    // The length is compared first, which also keeps the later substr in range. For "a.txt" the
    // prefix has 7 characters, so only names of 7 + 8 + 4 = 19 characters can match, such as
    // ".a.txt.0012ab9f.tmp".
    platform::staging::remove_abandoned(destination.dir_path(), [&prefix](std::string_view name) {
      return name.size() == prefix.size() + kTempRandom + kTempSuffix.size() && name.starts_with(prefix) &&
             name.ends_with(kTempSuffix) &&
             name.substr(prefix.size(), kTempRandom).find_first_not_of("0123456789abcdef") == std::string_view::npos;
    });
    std::random_device random;
    // A taken name or a lost lock leads to another random name, up to 100 times; any other error
    // ends the attempt at once.
    for (int attempt = 0; attempt < 100 && !fd_; ++attempt) {
      char suffix[16];
      std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
      name_ = prefix + suffix + std::string(kTempSuffix);
      // O_EXCL makes sure that the file is new, so an existing file or link of that name is never
      // written to.
      fd_ = Fd(::openat(dir_, name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
      if (!fd_ && errno != EEXIST) fail("cannot write", destination.path(), errno);
      if (fd_ && !platform::staging::lock_new(fd_.get())) fd_.reset();  // swept before it was locked
    }
    if (!fd_) fail("cannot write", destination.path(), EEXIST);
  }
  // Also runs when a write throws halfway, so an unfinished file does not stay behind. After
  // finish(), lock_ is still held during the unlink, because members are destroyed after this
  // body.
  ~TempFile() {
    fd_.reset();
    if (!placed_) ::unlinkat(dir_, name_.c_str(), 0);
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  int fd() const { return fd_.get(); }
  // Its name in the destination's directory.
  const char* name() const { return name_.c_str(); }
  // Flushes and closes the file; a failure here is a failed write (a full disk shows up at this point). A second
  // descriptor of the same open file keeps the lock until the file is in place.
  void finish(const std::string& destination) {
    // The content must reach the disk before the rename; otherwise a crash could leave the final
    // name on a file with missing data.
    if (::fsync(fd_.get()) != 0) fail("cannot write", destination, errno);
    lock_ = Fd(::dup(fd_.get()));
    if (!lock_) fail("cannot write", destination, errno);
    // Released before the close, so that the descriptor is not closed a second time when close
    // reports an error.
    if (::close(fd_.release()) != 0) fail("cannot write", destination, errno);
  }
  void placed() { placed_ = true; }

 private:
  int dir_;
  std::string name_;
  Fd fd_;
  Fd lock_;
  bool placed_ = false;
};

// Moves `from` to `to` in the directory `dir`, failing when `to` exists.
int rename_no_replace(int dir, const char* from, const char* to) {
  if (::renameat2(dir, from, dir, to, RENAME_NOREPLACE) == 0) return 0;
  // Only these two errors mean that the flag is unavailable. Others, EEXIST among them, go back to
  // the caller in errno.
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // File systems without the flag: a hard link fails on an existing name as well.
  if (::linkat(dir, from, dir, to, 0) != 0) return -1;
  ::unlinkat(dir, from, 0);
  return 0;
}

// The metadata of the file at `place` itself; a link there (where the resolved path had none) fails as one.
int stat_file(const Place& place, struct stat& st) {
  // Returns an error number instead of throwing, so that write_file can treat ENOENT as a file
  // still to be created.
  if (place.error()) return place.error();
  if (::fstatat(place.dir(), place.name(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  return S_ISLNK(st.st_mode) ? ELOOP : 0;
}

// The nanoseconds count forward from the second, also before 1970: -1 s and 500000000 ns give
// -1000 + 500 = -500.
std::int64_t millis(const statx_timestamp& t) {
  return t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

// "readonly" means that no write bit is set for anyone, as with 0444; it does not tell whether
// this process may write. "birthtime" is null where the file system did not report one.
Json info(const struct statx& s) {
  const mode_t mode = s.stx_mode;
  return {
      {"isFile", S_ISREG(mode)},
      {"isDirectory", S_ISDIR(mode)},
      {"isSymlink", S_ISLNK(mode)},
      {"size", s.stx_size},
      {"mtime", millis(s.stx_mtime)},
      {"atime", millis(s.stx_atime)},
      {"birthtime", (s.stx_mask & STATX_BTIME) ? Json(millis(s.stx_btime)) : Json(nullptr)},
      {"readonly", (mode & 0222) == 0},
      {"fileAttributes", nullptr},
      {"dev", static_cast<std::uint64_t>(makedev(s.stx_dev_major, s.stx_dev_minor))},
      {"ino", s.stx_ino},
      {"mode", mode},
      {"nlink", s.stx_nlink},
      {"uid", s.stx_uid},
      {"gid", s.stx_gid},
      {"rdev", static_cast<std::uint64_t>(makedev(s.stx_rdev_major, s.stx_rdev_minor))},
      {"blksize", s.stx_blksize},
      {"blocks", s.stx_blocks},
  };
}

constexpr unsigned kStatMask = STATX_BASIC_STATS | STATX_BTIME;

}  // namespace

// A single write may take only part of the data: if 4 of 10 bytes go out, the loop continues with
// the other 6.
void write_all(int fd, std::string_view data, std::string_view name) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("cannot write", name, errno);
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

void write_file(const std::string& path, std::string_view data, const WriteMode& mode) {
  const mode_t new_mode = mode.mode.value_or(0666);
  const Place place(path);
  place.require("cannot write");
  struct stat existing {};
  const int error = stat_file(place, existing);
  const bool exists = error == 0;
  // ENOENT is the only error that lets the write go on, since it means just that there is no file
  // yet.
  if (!exists && error != ENOENT) fail("cannot write", path, error);
  if (exists && mode.create_new) fail("cannot write", path, EEXIST);
  if (!exists && !mode.create && !mode.create_new) fail("cannot write", path, ENOENT);
  if (exists && S_ISDIR(existing.st_mode)) fail("cannot write", path, EISDIR);

  // Appending, and writing to something that is not a regular file (a device, a pipe), happen in place.
  if (mode.append || (exists && !S_ISREG(existing.st_mode))) {
    // Without append this branch is reached only for something that exists and is not a regular
    // file.
    int flags = O_WRONLY | (mode.append ? O_APPEND : O_TRUNC);
    if (mode.create || mode.create_new) flags |= O_CREAT;
    // Lets the system test for an existing file again at the open, as one may have appeared since
    // the check above.
    if (mode.create_new) flags |= O_EXCL;
    Fd fd = place.open_or_fail("cannot write", flags, new_mode);
    write_all(fd.get(), data, path);
    if (::close(fd.release()) != 0) fail("cannot write", path, errno);
    return;
  }

  TempFile temp(place, new_mode);
  // The mode given at creation was cut by the umask, so the old file's permissions are set
  // explicitly, before any data is written.
  if (exists && ::fchmod(temp.fd(), existing.st_mode & 07777) != 0) fail("cannot write", path, errno);
  write_all(temp.fd(), data, path);
  temp.finish(path);
  // With create_new a plain rename would replace a file that appeared after the first check, so
  // the variant that fails on an existing name is used.
  const int placed = mode.create_new ? rename_no_replace(place.dir(), temp.name(), place.name())
                                     : ::renameat(place.dir(), temp.name(), place.dir(), place.name());
  if (placed != 0) fail("cannot write", path, errno);
  // Reached only after a successful rename; every earlier throw leaves the mark unset and the
  // temporary file is deleted.
  temp.placed();
}

std::string read_file(const std::string& path) {
  Fd fd = Place(path).open_or_fail("cannot read", O_RDONLY);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) fail("cannot read", path, errno);
  // The type is read from the open descriptor, so it describes the same file that is read below.
  if (S_ISDIR(st.st_mode)) fail("cannot read", path, EISDIR);
  std::string out;
  // The size is only a hint for the allocation. Some files, such as those in /proc, report 0 yet
  // have content, so the loop reads until the end.
  if (st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("cannot read", path, errno);
    if (n == 0) return out;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

void make_directory(const std::string& path, bool recursive, mode_t mode) {
  if (recursive) return make_directories(path, mode);
  const Place place(path);
  place.require("cannot create the directory");
  if (::mkdirat(place.dir(), place.name(), mode) != 0) fail("cannot create the directory", path, errno);
}

void remove(const std::string& path, bool recursive) {
  const Place place(path);
  place.require("cannot remove");
  struct stat st {};
  if (::fstatat(place.dir(), place.name(), &st, AT_SYMLINK_NOFOLLOW) != 0) fail("cannot remove", path, errno);
  // The type was read without following links, so a link to a directory is unlinked itself. A
  // directory that is not empty fails unless recursive is set.
  const int removed = recursive              ? remove_tree(place.dir(), place.name())
                      : S_ISDIR(st.st_mode) ? (::unlinkat(place.dir(), place.name(), AT_REMOVEDIR) == 0 ? 0 : errno)
                                             : (::unlinkat(place.dir(), place.name(), 0) == 0 ? 0 : errno);
  if (removed != 0) fail("cannot remove", path, removed);
}

Json stat_path(const std::string& path, bool follow) {
  const Place place(path);
  place.require("cannot read the metadata of");
  struct statx s {};
  // Never follows a link, whatever `follow` says; that argument only decides whether a link found
  // here is an error.
  if (::statx(place.dir(), place.name(), AT_SYMLINK_NOFOLLOW, kStatMask, &s) != 0)
    fail("cannot read the metadata of", path, errno);
  // The last part of a path read through a link was resolved: a link there now was put in its place since.
  if (follow && S_ISLNK(s.stx_mode)) fail("cannot read the metadata of", path, ELOOP);
  return info(s);
}

Json stat_fd(int fd, std::string_view name) {
  struct statx s {};
  // The empty name together with AT_EMPTY_PATH makes statx describe the descriptor itself.
  if (::statx(fd, "", AT_EMPTY_PATH, kStatMask, &s) != 0) fail("cannot read the metadata of", name, errno);
  return info(s);
}

Json read_directory(const std::string& path) {
  Fd fd = Place(path).open_or_fail("cannot read the directory", O_RDONLY | O_DIRECTORY);
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(fd.get()), &::closedir);
  // Ownership passes only when fdopendir succeeds. On failure fd still owns the descriptor and
  // closes it.
  if (!listing) fail("cannot read the directory", path, errno);
  fd.release();  // the listing has it now
  std::vector<Json> entries;
  // readdir returns null both at the end and on an error, and only errno tells them apart, so it
  // must be 0 before each call.
  errno = 0;
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = entry->d_type;
    struct stat st {};  // an entry removed meanwhile reads as neither file nor directory
    // Some file systems do not report the type with the entry, which then costs one more call.
    if (type == DT_UNKNOWN && ::fstatat(::dirfd(listing.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : S_ISLNK(st.st_mode) ? DT_LNK : DT_UNKNOWN;
    entries.push_back({{"name", std::string(name)},
                       {"isDirectory", type == DT_DIR},
                       {"isFile", type == DT_REG},
                       {"isSymlink", type == DT_LNK}});
    errno = 0;
  }
  if (errno != 0) fail("cannot read the directory", path, errno);
  // Compares bytes, not letters of a language, so "B" comes before "a".
  std::sort(entries.begin(), entries.end(), [](const Json& a, const Json& b) { return a["name"] < b["name"]; });
  return Json(std::move(entries));
}

// Grows the buffer one piece at a time, so a very large length costs no memory up front. A length
// of 100000 asks for 65536 bytes and, if all arrive, then 34464. A short read does not end the
// loop; only the end of the file or the full length does.
bridge::Bytes read_some(int fd, std::uint64_t length, std::string_view name) {
  bridge::Bytes out;
  while (out.size() < length) {
    const std::size_t have = out.size();
    const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(length - have, 1 << 16));
    out.resize(have + chunk);
    const ssize_t n = ::read(fd, out.data() + have, chunk);
    if (n < 0 && errno == EINTR) {
      // Drops the space added for this read, since the size of the buffer is the count of bytes
      // read so far.
      out.resize(have);
      continue;
    }
    if (n < 0) fail("cannot read", name, errno);
    out.resize(have + static_cast<std::size_t>(n));
    if (n == 0) break;
  }
  return out;
}

// Decodes each character in full, because the bit patterns of the bytes alone would let some
// invalid values through.
bool is_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const unsigned c = *p;
    int extra = 0;
    unsigned min = 0, code = 0;
    if (c < 0x80) {
      ++p;
      continue;
    } else if ((c & 0xe0) == 0xc0) {
      extra = 1, min = 0x80, code = c & 0x1f;
    } else if ((c & 0xf0) == 0xe0) {
      extra = 2, min = 0x800, code = c & 0x0f;
    } else if ((c & 0xf8) == 0xf0) {
      extra = 3, min = 0x10000, code = c & 0x07;
    } else {
      return false;
    }
    // The lead byte and its `extra` followers must all fit, so a text cut in the middle of a
    // character is refused before reading past its end.
    if (end - p <= extra) return false;
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xc0) != 0x80) return false;
      // Each follower adds six bits: E2 82 AC starts with 0x2, becomes 0x82 and ends as 0x20AC. C0
      // 80 decodes to 0, below its minimum of 0x80, and is refused.
      code = (code << 6) | (p[i] & 0x3f);
    }
    // Overlong forms, UTF-16 surrogates and values above U+10FFFF are not UTF-8.
    if (code < min || (code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff) return false;
    p += extra + 1;
  }
  return true;
}

}  // namespace kestrova::services::files
