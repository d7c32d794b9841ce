/*
 * Turns starting at login on and off by writing, removing or looking for one desktop entry in the
 * user's autostart directory. The three commands run on workers and work out the entry's path at
 * each call, so the file itself is the state and no flag is kept beside it. They share the
 * options, which init completes with the executable's path when none was given; enable reads that
 * path, so init has to come first. The entry's text is built apart from the file work.
 */
#include "services/autostart/autostart_service.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/dirs.hpp"
#include "updater/install.hpp"

namespace kestrova::services {

namespace {

namespace fs = std::filesystem;
using bridge::CommandError;
using bridge::Json;
using bridge::Request;

// One argument of an Exec line: quoted when it holds a reserved character, with '"', '`', '$' and '\' escaped
// inside the quotes, and '%' doubled (a single one would start a field code).
std::string exec_argument(std::string_view arg) {
  constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
  std::string out;
  // An empty argument has to be written as "" or it would vanish from the line. '%' is not in the
  // reserved set, so 50% becomes 50%% and stays unquoted.
  const bool quote = arg.empty() || arg.find_first_of(kReserved) != std::string_view::npos;
  if (quote) out += '"';
  for (char c : arg) {
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  if (quote) out += '"';
  return out;
}

// A desktop entry's string value: backslash, newline, tab and carriage return written as escapes.
std::string entry_value(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

[[noreturn]] void system_error(const std::string& what, const fs::path& path, const std::error_code& error) {
  throw CommandError(what + " " + path.string() + ": " + error.message());
}

class AutostartService final : public bridge::Service {
 public:
  explicit AutostartService(AutostartOptions options) : Service("autostart"), options_(std::move(options)) {
    on("enable", [this](Request&) { return enable(); }, bridge::RunsOn::worker);
    on("disable", [this](Request&) { return disable(); }, bridge::RunsOn::worker);
    on("is_enabled", [this](Request&) { return Json(fs::exists(entry_path())); }, bridge::RunsOn::worker);
  }

  // The launcher needs the executable's path; without it the start-up ends.
  void init(bridge::Runtime&) override {
    if (!options_.executable.empty()) return;
    const std::string executable = platform::Dirs::from_environment("").executable;
    if (executable.empty()) throw std::runtime_error("cannot find the path of the application's executable");
    options_.executable = updater::bundle_path(executable);
  }

 private:
  // Read at every call, so that the entry follows $XDG_CONFIG_HOME as it is now.
  fs::path entry_path() const {
    return fs::path(platform::Dirs::from_environment("").config) / "autostart" / (options_.product_name + ".desktop");
  }

  Json enable() const {
    const std::string& program = options_.executable;
    std::error_code error;
    // With an error code, exists() returns false instead of throwing when the path cannot be
    // examined, so that case gets this message too.
    if (!fs::exists(program, error)) throw CommandError("app path doesn't exist: " + program);
    if (!platform::path::is_absolute(program)) throw CommandError("app path is not absolute: " + program);
    const fs::path path = entry_path();
    fs::create_directories(path.parent_path(), error);
    if (error) system_error("cannot create the directory", path.parent_path(), error);
    // Truncating replaces an earlier entry, so enabling again also refreshes a path that has
    // changed.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << autostart_entry(options_.product_name, program, options_.args);
    out.close();
    // Buffered text may be written out only at close, so the stream is tested after it. The stream
    // has no error code of its own: errno supplies one, and EIO stands in for 0, which would read
    // as success.
    if (!out) system_error("cannot write", path, std::error_code(errno ? errno : EIO, std::generic_category()));
    return nullptr;
  }

  Json disable() const {
    const fs::path path = entry_path();
    std::error_code error;
    // A file that is not there sets no error, so disabling twice succeeds.
    fs::remove(path, error);
    if (error) system_error("cannot remove", path, error);
    return nullptr;
  }

  AutostartOptions options_;
};

}  // namespace

std::string autostart_entry(std::string_view name, std::string_view program, const std::vector<std::string>& args) {
  // The Exec line is escaped twice, in this order: each argument for the command line, then the
  // whole as a string value. The argument a$b becomes "a\$b" here and "a\\$b" in the file; a
  // reader undoes the two in reverse.
  std::string exec = exec_argument(program);
  for (const auto& arg : args) exec += " " + exec_argument(arg);
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Version=1.0\n"
         "Name=" + entry_value(name) + "\n"
         "Comment=" + entry_value(name) + " startup script\n"
         "Exec=" + entry_value(exec) + "\n"
         "StartupNotify=false\n"
         "Terminal=false\n";
}

std::unique_ptr<bridge::Service> make_autostart_service(AutostartOptions options) {
  return std::make_unique<AutostartService>(std::move(options));
}

std::unique_ptr<bridge::Service> make_autostart_service(const shell::Config& config) {
  AutostartOptions options;
  options.product_name = config.product_name;
  return make_autostart_service(std::move(options));
}

}  // namespace kestrova::services
