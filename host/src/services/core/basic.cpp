// app, os, resources, path and process: services with no desktop integration.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/dirs.hpp"
#include "services/core/core_services.hpp"

namespace kestrova::services {

namespace {

using bridge::Json;
using bridge::Request;
using bridge::Service;

// The handlers hold their own copies of the name and version, so the package description need not
// outlive the constructor.
class AppService final : public Service {
 public:
  explicit AppService(const shell::PackageInfo& package) : Service("app") {
    on("name", [name = package.name](Request&) { return Json(name); });
    on("version", [version = package.version](Request&) { return Json(version); });
    on("shell_version", [](Request&) { return Json(kShellVersion); });
  }
  static constexpr std::string_view kShellVersion = "1.0.0";
};

class OsService final : public Service {
 public:
  // The answers are constants, not asked of the system: a build for another architecture has to
  // change "arch" here.
  OsService() : Service("os") {
    on("platform", [](Request&) { return Json("linux"); });
    on("arch", [](Request&) { return Json("x86_64"); });
    on("family", [](Request&) { return Json("unix"); });
    on("os_type", [](Request&) { return Json("linux"); });
  }
};

class ResourcesService final : public Service {
 public:
  ResourcesService() : Service("resources") {
    on("close", [](Request& request) {
      request.runtime.resources.close(request.args.u32("rid"));
      return Json(nullptr);
    });
  }
};

class PathService final : public Service {
 public:
  explicit PathService(std::string_view identifier) : Service("path") {
    namespace path = platform::path;
    on("dirname", [](Request& r) { return Json(path::dirname(r.args.string("path"))); });
    on("basename", [](Request& r) {
      return Json(path::basename(r.args.string("path"), r.args.optional_string("ext").value_or("")));
    });
    on("extname", [](Request& r) { return Json(path::extname(r.args.string("path"))); });
    on("is_absolute", [](Request& r) { return Json(path::is_absolute(r.args.string("path"))); });
    on("normalize", [](Request& r) { return Json(path::normalize(r.args.string("path"))); });
    on("join", [](Request& r) { return Json(path::normalize(joined(r))); });
    // The working directory is read at each call, so a relative path follows the process if it
    // changes directory.
    on("resolve", [this](Request& r) {
      return Json(path::normalize(path::join(std::string(cwd_()), joined(r))));
    });
    // The identifier is copied because the view's text may be gone by the time a call arrives; the
    // directories are then worked out per call from the current environment.
    on("resolve_directory", [identifier = std::string(identifier)](Request& r) {
      const auto dirs = platform::Dirs::from_environment(identifier);
      const std::uint32_t directory = r.args.u32("directory");
      auto base = dirs.base(static_cast<std::uint16_t>(directory));
      // The cast above keeps only the low 16 bits, so 0x10001 would pass for directory 1; the
      // range test refuses it before the base is used.
      if (!base || directory > 0xffff) throw bridge::CommandError("unknown base directory");
      const auto sub = r.args.optional_string("path");
      return Json(sub ? path::join(*base, *sub) : *base);
    });
  }

 private:
  static std::string joined(Request& r) {
    const Json& paths = r.args.required("paths");
    if (!paths.is_array()) r.args.wrong_type("paths", paths, "a sequence");
    // Folds the pieces from the left, each joined to the result so far; an empty array gives an
    // empty string.
    std::string out;
    for (const Json& piece : paths) {
      if (!piece.is_string()) r.args.wrong_type("paths", piece, "a string");
      out = platform::path::join(out, piece.get<std::string>());
    }
    return out;
  }
  static std::string cwd_() {
    std::vector<char> buffer(4096);
    // getcwd fails when the path and its closing NUL do not fit in the buffer, or the directory
    // has been removed; "/" is used then. The string is built before the buffer goes.
    return getcwd(buffer.data(), buffer.size()) ? buffer.data() : "/";
  }
};

// Restarting runs the application's executable again with the same arguments, replacing this process. The path is
// the one installed at start: after an update has been renamed over it, "/proc/self/exe" still names the old file,
// while this path names the new one.
class ProcessService final : public Service {
 public:
  ProcessService() : Service("process") {
    // The path is looked up once, when the service is made, and kept for the later restart.
    on("restart", [executable = platform::installed_executable()](Request&) -> bridge::Response {
      if (executable.empty()) throw bridge::CommandError("cannot restart the application: its executable is unknown");
      std::ifstream in("/proc/self/cmdline", std::ios::binary);
      const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      std::vector<std::string> args;
      // The kernel ends each argument with a NUL. "app\0--auto\0" is 11 bytes: the first pass
      // takes 0 to 3, the second 4 to 10, and start reaches 11. Two NULs in a row keep an empty
      // argument; a last piece without one runs to the end.
      for (std::size_t start = 0; start < raw.size();) {
        const auto end = raw.find('\0', start);
        args.push_back(raw.substr(start, end - start));
        start = end == std::string::npos ? raw.size() : end + 1;
      }
      std::vector<char*> argv;
      // These pointers lead into the strings of args, so args must be complete by now: growing it
      // could move them. execv needs the closing null pointer.
      for (auto& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      // On success this does not return: the new program takes over the process, no destructor
      // runs and the page gets no reply. Coming back means failure, hence the throw.
      execv(executable.c_str(), argv.data());
      throw bridge::CommandError("cannot restart the application");
    });
    on("exit", [](Request& r) -> bridge::Response {
      // Runs the exit handlers and static destructors but does not unwind the stack. A parent
      // process sees only the low 8 bits of the code, so 256 looks like 0.
      std::exit(static_cast<int>(r.args.i64("code")));
    });
  }
};

}  // namespace

std::unique_ptr<bridge::Service> make_app_service(const shell::PackageInfo& package) {
  return std::make_unique<AppService>(package);
}
std::unique_ptr<bridge::Service> make_os_service() { return std::make_unique<OsService>(); }
std::unique_ptr<bridge::Service> make_resources_service() { return std::make_unique<ResourcesService>(); }
std::unique_ptr<bridge::Service> make_path_service(std::string_view identifier) {
  return std::make_unique<PathService>(identifier);
}
std::unique_ptr<bridge::Service> make_process_service() { return std::make_unique<ProcessService>(); }

}  // namespace kestrova::services
