#include <fcntl.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <span>

#include "assets/icon_image.hpp"
#include "assets/page_lookup.hpp"
#include "platform/dirs.hpp"
#include "services/fs/file_ops.hpp"
#include "services/fs/place.hpp"
#include "services/tray/indicator_library.hpp"
#include "services/tray/status_bar_host.hpp"
#include "services/tray/tray_service.hpp"
#include "shell/gobject.hpp"

namespace kestrova::services {

namespace {

using bridge::Bytes;
using bridge::CommandError;
using bridge::Json;
using bridge::Request;

// The private directory that holds the icons' images while they are shown: created on first use (mode 0700) in
// the user's runtime directory, emptied and removed when the last icon and the service are gone.
class IconFiles {
 public:
  IconFiles() = default;
  IconFiles(const IconFiles&) = delete;
  IconFiles& operator=(const IconFiles&) = delete;
  ~IconFiles() {
    if (dir_.empty()) return;
    if (GDir* dir = g_dir_open(dir_.c_str(), 0, nullptr)) {
      while (const char* name = g_dir_read_name(dir)) g_unlink((dir_ + "/" + name).c_str());
      g_dir_close(dir);
    }
    g_rmdir(dir_.c_str());
  }

  std::string write(const Bytes& png) {
    if (dir_.empty()) {
      std::string pattern = std::string(g_get_user_runtime_dir()) + "/kestrova-tray-XXXXXX";
      if (!g_mkdtemp_full(pattern.data(), 0700))
        throw CommandError("cannot create a directory for the icon image: " + std::string(std::strerror(errno)));
      dir_ = std::move(pattern);
    }
    // A fresh name for every image: tray hosts keep images they have loaded by file name.
    std::string path = dir_ + "/icon-" + std::to_string(++written_) + ".png";
    GError* raw = nullptr;
    if (!g_file_set_contents_full(path.c_str(), reinterpret_cast<const char*>(png.data()),
                                  static_cast<gssize>(png.size()), G_FILE_SET_CONTENTS_CONSISTENT, 0600, &raw)) {
      shell::Error error(raw);
      throw CommandError("cannot write the icon image: " + std::string(error->message));
    }
    return path;
  }

  static void remove(const std::string& path) {
    if (!path.empty()) g_unlink(path.c_str());
  }

 private:
  std::string dir_;
  unsigned written_ = 0;
};

// Any image GdkPixbuf reads, or an icon container holding PNG images, as PNG.
Bytes to_png(std::span<const unsigned char> image) {
  if (auto png = assets::largest_png_in_ico(image)) image = *png;
  shell::Ref<GdkPixbufLoader> loader = shell::adopt(gdk_pixbuf_loader_new());
  GError* raw = nullptr;
  const bool written = gdk_pixbuf_loader_write(loader.get(), image.data(), image.size(), &raw);
  const bool closed = gdk_pixbuf_loader_close(loader.get(), written ? &raw : nullptr);
  shell::Error error(raw);
  GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
  if (!pixbuf) throw CommandError("invalid icon image: " + std::string(error ? error->message : "no image"));

  gchar* buffer = nullptr;
  gsize size = 0;
  if (!gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", &raw, nullptr)) {
    shell::Error failed(raw);
    throw CommandError("invalid icon image: " + std::string(failed->message));
  }
  std::unique_ptr<gchar, shell::GFreeDeleter> owned(buffer);
  return Bytes(owned.get(), owned.get() + size);
}

// Larger than any icon the app has: a file past it is no icon of the app's.
constexpr std::uint64_t kMaxIconFile = 4 * 1024 * 1024;

// An absolute icon path: a regular file of the app's resource directory, reached from the root without following
// any link and opened without waiting (a FIFO would hold the main loop until someone wrote to it). A path outside
// that directory is refused in the same words whether or not it names anything, so that nothing is learnt of it.
Bytes resource_icon(const std::string& resource_dir, const std::string& path) {
  const std::string file = platform::path::normalize(path);
  if (resource_dir.empty() || !file.starts_with(resource_dir + "/"))
    throw CommandError("icon refused: " + path + " is not in the app's resources");
  const auto irregular = [&] { return CommandError("icon refused: " + path + " is not a regular file"); };
  const files::Fd fd = files::Place(file).open(O_RDONLY | O_NONBLOCK);
  if (!fd) {
    if (errno == ENOENT) throw CommandError("icon not found: " + path);
    if (errno == ELOOP || errno == ENOTDIR) throw irregular();  // a link, as the file or on the way
    files::fail("cannot read the icon", path, errno);
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) files::fail("cannot read the icon", path, errno);
  if (!S_ISREG(info.st_mode)) throw irregular();
  Bytes bytes = files::read_some(fd.get(), kMaxIconFile + 1, path);
  if (bytes.size() > kMaxIconFile) throw CommandError("icon refused: " + path + " is larger than 4 MiB");
  return bytes;
}

// The image an `icon` argument names: a list of bytes, an absolute path of a file of the app's resource directory,
// or a relative path of a file of the web interface.
Bytes icon_image(const Request& request, std::string_view key, const Json& icon, const assets::AssetTable* assets,
                 const std::string& resource_dir) {
  if (icon.is_array()) {
    Bytes bytes;
    bytes.reserve(icon.size());
    for (const Json& value : icon) {
      if (!value.is_number_integer() || value.get<std::int64_t>() < 0 || value.get<std::int64_t>() > 255)
        request.args.fail(key, "the icon's byte list holds a value that is not a byte");
      bytes.push_back(static_cast<std::uint8_t>(value.get<std::int64_t>()));
    }
    return bytes;
  }
  if (!icon.is_string()) request.args.wrong_type(key, icon, "an icon path or a byte list");
  const std::string& path = icon.get_ref<const std::string&>();

  // The system would read a name only up to a NUL: "..\0x" would be "..".
  if (path.find('\0') != std::string::npos) request.args.fail(key, "a path cannot hold a NUL character");
  if (platform::path::is_absolute(path)) return resource_icon(resource_dir, path);
  const std::string file = "/" + platform::path::normalize(path);
  const auto stream = assets ? assets->find(file) : std::nullopt;
  auto bytes = stream ? assets::brotli_decode(*stream) : std::nullopt;
  if (!bytes) throw CommandError("icon not found: " + path);
  return std::move(*bytes);
}

class TrayIcon final : public bridge::Resource {
 public:
  TrayIcon(std::string id, const std::string& indicator_id, std::string image, const std::string& tooltip,
           std::string fallback_label, std::optional<bridge::Channel> handler, std::shared_ptr<IconFiles> files,
           std::function<void()> quit)
      : id_(std::move(id)),
        image_(std::move(image)),
        fallback_label_(std::move(fallback_label)),
        handler_(std::move(handler)),
        files_(std::move(files)),
        quit_(std::move(quit)) {
    const indicator::Library& appindicator = indicator::library();
    indicator_ = shell::adopt(
        appindicator.create(indicator_id.c_str(), image_.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS));
    menu_ = shell::Ref<GtkWidget>(GTK_WIDGET(g_object_ref_sink(gtk_menu_new())));
    entry_ = gtk_menu_item_new();
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_.get()), entry_);
    g_signal_connect(entry_, "activate", G_CALLBACK(on_activate), this);
    // Quit, as the application menu offers it: the one way out while the window is hidden behind the icon.
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_.get()), gtk_separator_menu_item_new());
    quit_entry_ = gtk_menu_item_new_with_label(("Quit " + fallback_label_).c_str());
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_.get()), quit_entry_);
    g_signal_connect(quit_entry_, "activate", G_CALLBACK(on_quit), this);
    gtk_widget_show_all(menu_.get());
    set_tooltip(tooltip);
    appindicator.set_menu(indicator_.get(), GTK_MENU(menu_.get()));
    // The tray host's secondary activation (a middle click) chooses the entry as well.
    appindicator.set_secondary_activate_target(indicator_.get(), entry_);
    appindicator.set_status(indicator_.get(), APP_INDICATOR_STATUS_ACTIVE);
  }
  ~TrayIcon() override { remove(); }

  const std::string& id() const { return id_; }

  // Resource close: the page is done with the icon.
  void close() override { remove(); }

  // Takes the icon off the status bar; later calls and the setters do nothing.
  void remove() {
    if (!indicator_) return;
    g_signal_handlers_disconnect_by_data(entry_, this);
    g_signal_handlers_disconnect_by_data(quit_entry_, this);
    indicator::library().set_status(indicator_.get(), APP_INDICATOR_STATUS_PASSIVE);
    indicator_.reset();
    gtk_widget_destroy(menu_.get());
    menu_.reset();
    entry_ = nullptr;
    quit_entry_ = nullptr;
    IconFiles::remove(image_);
    image_.clear();
  }

  void set_image(std::string image) {
    if (!indicator_) return IconFiles::remove(image);
    indicator::library().set_icon_full(indicator_.get(), image.c_str(), tooltip_.c_str());
    IconFiles::remove(image_);
    image_ = std::move(image);
  }

  // The tooltip is the item's title, and the text of its menu entry.
  void set_tooltip(const std::string& tooltip) {
    if (!indicator_) return;
    tooltip_ = tooltip;
    indicator::library().set_title(indicator_.get(), tooltip.c_str());
    gtk_menu_item_set_label(GTK_MENU_ITEM(entry_), tooltip.empty() ? fallback_label_.c_str() : tooltip.c_str());
  }

  // A text beside the icon, where the tray host shows one.
  void set_title(const std::string& title) {
    if (indicator_) indicator::library().set_label(indicator_.get(), title.c_str(), nullptr);
  }

  void set_visible(bool visible) {
    if (indicator_)
      indicator::library().set_status(indicator_.get(),
                               visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
  }

 private:
  static void on_quit(GtkMenuItem*, gpointer self) {
    if (auto& quit = static_cast<TrayIcon*>(self)->quit_) quit();
  }

  static void on_activate(GtkMenuItem*, gpointer self) {
    auto* icon = static_cast<TrayIcon*>(self);
    if (icon->handler_) icon->handler_->send(Json{{"event", "click"}, {"id", icon->id_}});
  }

  std::string id_;
  std::string image_;
  std::string tooltip_;
  std::string fallback_label_;
  std::optional<bridge::Channel> handler_;
  std::shared_ptr<IconFiles> files_;
  shell::Ref<AppIndicator> indicator_;
  shell::Ref<GtkWidget> menu_;
  GtkWidget* entry_ = nullptr;       // owned by the menu
  GtkWidget* quit_entry_ = nullptr;  // owned by the menu
  std::function<void()> quit_;
};

class TrayService final : public bridge::Service {
 public:
  TrayService(shell::Shell& shell, std::string resource_dir)
      : Service("tray"), shell_(shell), resource_dir_(std::move(resource_dir)) {
    on("new", [this](Request& request) { return create(request); });
    on("set_icon", [this](Request& request) {
      auto icon = icon_of(request);
      if (const Json* image = request.args.optional("icon")) icon->set_image(write_image(request, "icon", *image));
      return Json(nullptr);
    });
    on("set_tooltip", [](Request& request) {
      icon_of(request)->set_tooltip(request.args.optional_string("tooltip").value_or(""));
      return Json(nullptr);
    });
    on("set_title", [](Request& request) {
      icon_of(request)->set_title(request.args.optional_string("title").value_or(""));
      return Json(nullptr);
    });
    on("set_visible", [](Request& request) {
      icon_of(request)->set_visible(request.args.boolean("visible"));
      return Json(nullptr);
    });
    // Forms of other platforms (template images, the menu's own entries, left-click menus, where images are
    // written): nothing here changes with them.
    for (const char* accepted : {"set_icon_as_template", "set_menu", "set_show_menu_on_left_click",
                                 "set_temp_dir_path"}) {
      on(accepted, [](Request& request) {
        icon_of(request);
        return Json(nullptr);
      });
    }
  }

 private:
  static std::shared_ptr<TrayIcon> icon_of(const Request& request) {
    return request.runtime.resources.get<TrayIcon>(request.args.u32("rid"));
  }

  std::string write_image(const Request& request, std::string_view key, const Json& icon) {
    return files_->write(to_png(icon_image(request, key, icon, shell_.context().assets, resource_dir_)));
  }

  bridge::Response create(Request& request) {
    const Json& options = request.args.object("options");
    const std::string indicator_id = "kestrova-tray-" + std::to_string(++created_);
    std::string id = indicator_id;
    std::string tooltip;
    if (auto it = options.find("id"); it != options.end() && !it->is_null()) {
      if (!it->is_string()) request.args.wrong_type("options", *it, "a string for id");
      id = it->get<std::string>();
    }
    if (auto it = options.find("tooltip"); it != options.end() && !it->is_null()) {
      if (!it->is_string()) request.args.wrong_type("options", *it, "a string for tooltip");
      tooltip = it->get<std::string>();
    }
    auto icon_arg = options.find("icon");
    if (icon_arg == options.end() || icon_arg->is_null()) request.args.fail("options", "an icon is required");
    std::optional<bridge::Channel> handler;
    if (request.args.optional("handler")) handler = request.channel("handler");

    // Before anything is made: an icon that no tray host would show is refused, so the page keeps its window.
    tray::require_status_bar_host();
    std::string image = write_image(request, "options", *icon_arg);
    // A later icon with the same id takes the earlier one's place; the earlier rid stays valid until closed.
    if (auto it = by_id_.find(id); it != by_id_.end())
      if (auto earlier = it->second.lock()) earlier->remove();
    auto icon = std::make_shared<TrayIcon>(id, indicator_id, std::move(image), tooltip,
                                           shell_.context().config.product_name, std::move(handler), files_,
                                           [&shell = shell_] { shell.quit(); });
    by_id_.insert_or_assign(id, icon);
    const std::uint32_t rid = request.runtime.resources.add(icon);
    return Json::array({rid, id});
  }

  shell::Shell& shell_;
  std::string resource_dir_;
  std::shared_ptr<IconFiles> files_ = std::make_shared<IconFiles>();
  std::map<std::string, std::weak_ptr<TrayIcon>, std::less<>> by_id_;
  unsigned created_ = 0;
};

}  // namespace

std::unique_ptr<bridge::Service> make_tray_service(shell::Shell& shell, std::string resource_dir) {
  return std::make_unique<TrayService>(shell, std::move(resource_dir));
}

}  // namespace kestrova::services
