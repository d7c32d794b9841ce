// Where the application keeps things on this platform (Linux: the XDG base directories), and the base-directory
// numbers the page uses to address them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova::platform {

// Base-directory numbers of the file and path commands.
enum class BaseDirectory : std::uint16_t {
  Audio = 1, Cache = 2, Config = 3, Data = 4, LocalData = 5, Document = 6, Download = 7, Picture = 8,
  Public = 9, Video = 10, Resource = 11, Temp = 12, AppConfig = 13, AppData = 14, AppLocalData = 15,
  AppCache = 16, AppLog = 17, Desktop = 18, Executable = 19, Font = 20, Home = 21, Runtime = 22, Template = 23,
};

struct Dirs {
  std::string home;
  std::string data;    // $XDG_DATA_HOME or ~/.local/share
  std::string config;  // $XDG_CONFIG_HOME or ~/.config
  std::string cache;   // $XDG_CACHE_HOME or ~/.cache
  std::string temp;
  std::string executable;  // the running executable as installed, links resolved (see installed_executable)
  std::string resource;    // the application's resources: {prefix}/share/kestrova-desktop-syncer beside {prefix}/bin
  std::string identifier;  // "desktop.kestrova"

  // Reads the environment ($HOME, $XDG_*, $TMPDIR) and /proc/self/exe.
  static Dirs from_environment(std::string_view identifier);

  // The directory of a base-directory number; nullopt for one this platform has none of.
  std::optional<std::string> base(std::uint16_t directory) const;
  std::string app_data() const { return data + "/" + identifier; }
  std::string app_cache() const { return cache + "/" + identifier; }
};

// The path of a process's executable as installed, read from its "/proc/{pid}/exe" link (links resolved). Once
// another file has been renamed over the executable (an installed update), the kernel shows the link as
// "{path} (deleted)"; the mark is dropped, so the path names the file installed there now. Empty when the link
// cannot be read.
std::string installed_executable(const char* exe_link = "/proc/self/exe");

// Path text rules of the path commands (POSIX).
namespace path {
std::string normalize(std::string_view path);  // "." and ".." resolved lexically, no trailing "/"
std::string dirname(std::string_view path);
std::string basename(std::string_view path, std::string_view ext = {});
std::string extname(std::string_view path);
std::string join(std::string_view a, std::string_view b);
bool is_absolute(std::string_view path);
}  // namespace path

}  // namespace kestrova::platform
