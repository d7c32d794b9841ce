#include "updater/install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "platform/staging.hpp"

namespace kestrova::updater {

namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const std::string& what, const fs::path& path, int error = errno) {
  throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// A file descriptor closed when the owner goes.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now, reporting a failed close (a write the file system could not complete).
  int release_and_close() { return ::close(std::exchange(fd_, -1)); }

 private:
  int fd_;
};

// The staged new file: removed again unless it was renamed into place.
class Staged {
 public:
  explicit Staged(fs::path path) : path_(std::move(path)) {}
  ~Staged() {
    if (!placed_) ::unlink(path_.c_str());
  }
  Staged(const Staged&) = delete;
  Staged& operator=(const Staged&) = delete;
  const fs::path& path() const { return path_; }
  void placed() { placed_ = true; }

 private:
  fs::path path_;
  bool placed_ = false;
};

constexpr std::string_view kStagingInfix = ".update-";
constexpr std::size_t kStagingRandom = 6;  // mkstemp's XXXXXX

std::string staging_prefix(const fs::path& bundle) { return "." + bundle.filename().string() + std::string(kStagingInfix); }

const ArchiveEntry& the_executable(const std::vector<ArchiveEntry>& entries) {
  const ArchiveEntry* found = nullptr;
  for (const auto& entry : entries) {
    if (entry.kind == ArchiveEntry::Kind::directory && entry.parts.empty()) continue;  // "./"
    if (entry.kind != ArchiveEntry::Kind::file || entry.parts.size() != 1 || found)
      throw ArchiveError("the update archive must hold the new executable as its one file, found: " + entry.path);
    found = &entry;
  }
  if (!found) throw ArchiveError("the update archive holds no executable");
  return *found;
}

}  // namespace

std::string bundle_path(std::string_view executable) {
#if defined(__APPLE__)
  constexpr std::string_view kApp = ".app/";
  const auto first = executable.find(kApp);
  if (first == std::string_view::npos || executable.find(kApp, first + 1) != std::string_view::npos)
    return std::string(executable);
  return std::string(executable.substr(0, first + kApp.size() - 1));
#else
  return std::string(executable);
#endif
}

void remove_abandoned_staging(const fs::path& bundle) {
  const std::string prefix = staging_prefix(bundle);
  platform::staging::remove_abandoned(bundle.parent_path().string(), [&prefix](std::string_view name) {
    return name.size() == prefix.size() + kStagingRandom && name.starts_with(prefix);
  });
}

void install_bundle(const std::vector<ArchiveEntry>& entries, const fs::path& bundle) {
  const ArchiveEntry& executable = the_executable(entries);

  struct stat current {};
  if (::stat(bundle.c_str(), &current) != 0) fail("cannot find the application to update", bundle);
  if (!S_ISREG(current.st_mode)) fail("the application to update is not a file", bundle, EINVAL);

  // Same directory as the bundle, so that the final rename stays on one file system and is atomic.
  // It holds the writer's lock until it is in place, so that no sweep of a later start takes it for litter.
  const std::string pattern = (bundle.parent_path() / (staging_prefix(bundle) + "XXXXXX")).string();
  std::string name;
  int raw = -1;
  for (int attempt = 0; raw < 0 && attempt < 10; ++attempt) {
    name = pattern;
    raw = ::mkstemp(name.data());
    if (raw < 0) fail("cannot create the new executable", bundle.parent_path());
    if (!platform::staging::lock_new(raw)) raw = (::close(raw), -1);
  }
  if (raw < 0) fail("cannot create the new executable", bundle.parent_path(), EAGAIN);
  Fd fd(raw);
  Staged staged{fs::path(name)};

  const auto& data = executable.data;
  for (std::size_t written = 0; written < data.size();) {
    const ssize_t n = ::write(fd.get(), data.data() + written, data.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("cannot write the new executable", staged.path());
    written += static_cast<std::size_t>(n);
  }
  // Whatever mode the archive gives its entry: the installed file must start.
  if (::fchmod(fd.get(), 0755) != 0) fail("cannot set the new executable's mode", staged.path());
  if (::fsync(fd.get()) != 0) fail("cannot write the new executable", staged.path());
  // A second descriptor of the same open file keeps the lock while the first is closed (which reports a write the
  // file system could not complete) and until the rename.
  Fd lock(::dup(fd.get()));
  if (lock.get() < 0) fail("cannot write the new executable", staged.path());
  if (fd.release_and_close() != 0) fail("cannot write the new executable", staged.path());

  if (::rename(staged.path().c_str(), bundle.c_str()) != 0) fail("cannot put the new executable in place", bundle);
  staged.placed();

  // Make the rename itself durable; the update is in place either way.
  Fd directory(::open(bundle.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.get() >= 0) ::fsync(directory.get());
}

void install_archive(std::span<const std::uint8_t> archive, const fs::path& bundle, std::uint64_t unpacked_limit) {
  install_bundle(read_bundle_archive(archive, unpacked_limit), bundle);
}

}  // namespace kestrova::updater
