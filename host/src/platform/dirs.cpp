/*
 * Works out the application's directories from the environment and the executable's link, and
 * provides lexical path helpers. from_environment fills a Dirs once, and base then maps a
 * directory number to one of its fields or a path built from them. The helpers work on text alone:
 * they neither touch the disk nor follow links.
 */
#include "platform/dirs.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace kestrova::platform {

namespace {

std::string env_or(const char* name, std::string fallback) {
  const char* value = std::getenv(name);
  // An empty value fails this test too and gives the fallback.
  if (value && *value == '/') return value;  // XDG: relative values are invalid and ignored
  return fallback;
}

}  // namespace

std::string installed_executable(const char* exe_link) {
  std::error_code error;
  std::string path = std::filesystem::read_symlink(exe_link, error).string();
  if (error) return {};
  constexpr std::string_view kDeleted = " (deleted)";
  if (!path.ends_with(kDeleted)) return path;
  // A name that really ends in the mark is the running file itself; otherwise the mark is the kernel's.
  struct stat running {}, named {};
  // Following the link reaches the running file even after its name is gone, so device and inode
  // tell whether the marked name is really that file.
  if (::stat(exe_link, &running) == 0 && ::stat(path.c_str(), &named) == 0 && running.st_dev == named.st_dev &&
      running.st_ino == named.st_ino)
    return path;
  path.resize(path.size() - kDeleted.size());
  return path;
}

Dirs Dirs::from_environment(std::string_view identifier) {
  Dirs dirs;
  const char* home = std::getenv("HOME");
  // Set first, because the data, config and cache fallbacks are built on it.
  dirs.home = home && *home ? home : "/";
  dirs.data = env_or("XDG_DATA_HOME", dirs.home + "/.local/share");
  dirs.config = env_or("XDG_CONFIG_HOME", dirs.home + "/.config");
  dirs.cache = env_or("XDG_CACHE_HOME", dirs.home + "/.cache");
  dirs.temp = env_or("TMPDIR", "/tmp");
  dirs.executable = installed_executable();
  // Resources live apart from the executable, as installed programs keep them (/usr/bin/x and /usr/share/x), so
  // the file scopes that admit them never reach the executable itself.
  const std::filesystem::path exe(dirs.executable);
  // Two parents up from "/usr/bin/x" is "/usr", which gives "/usr/share/kestrova-desktop-syncer".
  // An unreadable link leaves this empty rather than a relative path.
  dirs.resource = dirs.executable.empty()
                      ? std::string()
                      : (exe.parent_path().parent_path() / "share" / "kestrova-desktop-syncer").string();
  dirs.identifier = identifier;
  return dirs;
}

std::optional<std::string> Dirs::base(std::uint16_t directory) const {
  // A number outside the enum is still a valid value of its fixed underlying type and ends in the
  // default case.
  switch (static_cast<BaseDirectory>(directory)) {
    case BaseDirectory::Cache: return cache;
    case BaseDirectory::Config: return config;
    case BaseDirectory::Data:
    case BaseDirectory::LocalData: return data;
    case BaseDirectory::Resource: return resource;
    case BaseDirectory::Temp: return temp;
    case BaseDirectory::AppConfig: return config + "/" + identifier;
    case BaseDirectory::AppData:
    case BaseDirectory::AppLocalData: return app_data();
    case BaseDirectory::AppCache: return app_cache();
    case BaseDirectory::AppLog: return data + "/" + identifier + "/logs";
    case BaseDirectory::Executable:
      return executable.empty() ? std::nullopt : std::optional(std::filesystem::path(executable).parent_path().string());
    case BaseDirectory::Home: return home;
    default: return std::nullopt;
  }
}

namespace path {

bool is_absolute(std::string_view p) { return p.starts_with('/'); }

// Splits at "/" and keeps a stack of parts, from which ".." removes the last. As links are not
// followed, the result can name another file than the kernel would reach through a linked
// directory.
std::string normalize(std::string_view p) {
  const bool absolute = is_absolute(p);
  std::vector<std::string_view> parts;
  while (!p.empty()) {
    const auto slash = p.find('/');
    const std::string_view part = p.substr(0, slash);
    p = slash == std::string_view::npos ? std::string_view() : p.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // Leading ".." parts pile up in a relative path but vanish at the root: "a/../../b" becomes
      // "../b", while "/../a" becomes "/a".
      if (!parts.empty() && parts.back() != "..") parts.pop_back();
      else if (!absolute) parts.push_back(part);
      continue;
    }
    parts.push_back(part);
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '/';
    out += parts[i];
  }
  // A relative path that cancels out, such as "a/..", or an empty one, becomes ".".
  return out.empty() ? "." : out;
}

std::string dirname(std::string_view p) {
  while (p.size() > 1 && p.ends_with('/')) p.remove_suffix(1);
  const auto slash = p.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  // Repeated slashes before the last name go too: "a//b" first leaves "a/", then gives "a".
  std::string_view dir = p.substr(0, slash);
  while (dir.size() > 1 && dir.ends_with('/')) dir.remove_suffix(1);
  return std::string(dir);
}

std::string basename(std::string_view p, std::string_view ext) {
  while (p.size() > 1 && p.ends_with('/')) p.remove_suffix(1);
  const auto slash = p.rfind('/');
  std::string_view base = slash == std::string_view::npos ? p : p.substr(slash + 1);
  // The name must be longer than the suffix, so ".txt" with the suffix ".txt" stays whole.
  if (!ext.empty() && base.size() > ext.size() && base.ends_with(ext)) base.remove_suffix(ext.size());
  return std::string(base);
}

std::string extname(std::string_view p) {
  const std::string base = basename(p);
  const auto dot = base.rfind('.');
  // A leading dot marks a hidden file, not an extension: ".profile" gives "", "a.tar.gz" gives
  // "gz".
  if (dot == std::string::npos || dot == 0) return "";
  return base.substr(dot + 1);
}

std::string join(std::string_view a, std::string_view b) {
  // An absolute second path replaces the first. The result is not normalized, so ".." parts stay
  // in it.
  if (is_absolute(b) || a.empty()) return std::string(b);
  if (b.empty()) return std::string(a);
  std::string out(a);
  if (!out.ends_with('/')) out += '/';
  return out + std::string(b);
}

}  // namespace path
}  // namespace kestrova::platform
