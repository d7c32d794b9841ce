// Window commands. Every command names its window by `label`; the page sends its own window's label.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "services/window/window_service.hpp"

namespace kestrova::services {

namespace {

using bridge::Json;
using bridge::Request;

// Describes a monitor in device pixels. GDK reports geometry in scaled units, so a monitor of
// 1920x1080 units at scale 2 is given as 3840x2160. A null monitor becomes a JSON null, which
// `primary_monitor` relies on where the desktop names none.
Json monitor_json(GdkMonitor* monitor) {
  if (!monitor) return nullptr;
  GdkRectangle geometry{};
  gdk_monitor_get_geometry(monitor, &geometry);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  return {{"name", model ? Json(model) : Json(nullptr)},
          {"position", {{"x", geometry.x * scale}, {"y", geometry.y * scale}}},
          {"size", {{"width", geometry.width * scale}, {"height", geometry.height * scale}}},
          {"scaleFactor", scale}};
}

// Registers each command through one of two wrappers: `query` returns what its function reads from
// the GTK window, `action` runs its function and answers null. Both find the window by label
// first; the monitor commands need no window and are registered directly.
class WindowService final : public bridge::Service {
 public:
  explicit WindowService(shell::Shell& shell) : Service("window"), shell_(shell) {
    // Questions.
    query("is_visible", [](GtkWindow* w) { return Json(bool(gtk_widget_get_visible(GTK_WIDGET(w)))); });
    query("is_focused", [](GtkWindow* w) { return Json(bool(gtk_window_has_toplevel_focus(w))); });
    query("is_decorated", [](GtkWindow* w) { return Json(bool(gtk_window_get_decorated(w))); });
    query("is_resizable", [](GtkWindow* w) { return Json(bool(gtk_window_get_resizable(w))); });
    query("is_maximized", [](GtkWindow* w) { return Json(bool(gtk_window_is_maximized(w))); });
    // GTK has no direct getter for this state or for fullscreen, so both are read from the flags
    // of the underlying GDK window.
    query("is_minimized", [](GtkWindow* w) { return Json(state(w, GDK_WINDOW_STATE_ICONIFIED)); });
    query("is_fullscreen", [](GtkWindow* w) { return Json(state(w, GDK_WINDOW_STATE_FULLSCREEN)); });
    // As configured: the window can be maximised and minimised, whether or not the user can resize it.
    query("is_maximizable", [](GtkWindow*) { return Json(true); });
    query("is_minimizable", [](GtkWindow*) { return Json(true); });
    query("is_closable", [](GtkWindow* w) { return Json(bool(gtk_window_get_deletable(w))); });
    // An unset title is a null pointer in GTK and is answered as an empty string.
    query("title", [](GtkWindow* w) {
      const char* title = gtk_window_get_title(w);
      return Json(title ? title : "");
    });
    query("scale_factor", [](GtkWindow* w) { return Json(gtk_widget_get_scale_factor(GTK_WIDGET(w))); });
    query("theme", [](GtkWindow*) {
      // Must be a `gboolean`, since `g_object_get` writes through the untyped pointer with that
      // width.
      gboolean dark = FALSE;
      g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
      return Json(dark ? "dark" : "light");
    });
    query("inner_size", [](GtkWindow* w) { return size(w, false); });
    query("outer_size", [](GtkWindow* w) { return size(w, true); });
    query("inner_position", [](GtkWindow* w) { return position(w); });
    query("outer_position", [](GtkWindow* w) { return position(w); });
    query("current_monitor", [](GtkWindow* w) {
      GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
      // A window that is not realized has no GDK window and so no monitor yet: the answer is null.
      return gdk ? monitor_json(gdk_display_get_monitor_at_window(gdk_display_get_default(), gdk)) : Json(nullptr);
    });
    on("primary_monitor", [](Request&) { return monitor_json(gdk_display_get_primary_monitor(gdk_display_get_default())); });
    on("available_monitors", [](Request&) {
      Json list = Json::array();
      GdkDisplay* display = gdk_display_get_default();
      for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
        list.push_back(monitor_json(gdk_display_get_monitor(display, i)));
      return list;
    });

    // Actions.
    action("close", [](shell::Window& w) { w.close(); });
    // Hides the widget without destroying it, so `show` can bring the same window back.
    action("hide", [](shell::Window& w) { gtk_widget_hide(GTK_WIDGET(w.gtk_window())); });
    action("show", [](shell::Window& w) {
      gtk_widget_show(GTK_WIDGET(w.gtk_window()));
      // Showing alone does not raise a window that is already visible but covered or minimised;
      // presenting it does.
      gtk_window_present(w.gtk_window());
    });
    // A request to the window manager, which may carry it out later or not at all, so
    // `is_maximized` need not be true right after the reply.
    action("maximize", [](shell::Window& w) { gtk_window_maximize(w.gtk_window()); });
    action("minimize", [](shell::Window& w) { gtk_window_iconify(w.gtk_window()); });
    action("internal_toggle_maximize", [](shell::Window& w) {
      // A window of fixed size is left as it is, and the page still gets a plain null. The
      // separate `maximize` command makes no such test.
      if (!gtk_window_get_resizable(w.gtk_window())) return;
      if (gtk_window_is_maximized(w.gtk_window())) gtk_window_unmaximize(w.gtk_window());
      else gtk_window_maximize(w.gtk_window());
    });
    action("start_dragging", [](shell::Window& w) { start_dragging(w.gtk_window()); });
    on("set_title", [this](Request& r) {
      const std::string title = r.args.string("value");
      gtk_window_set_title(window(r).gtk_window(), title.c_str());
      return Json(nullptr);
    });
  }

 private:
  // Looks the label up on each call, so no command holds on to a window between requests. An
  // unknown label throws before the command's function runs, which is why those functions take
  // their window as present.
  shell::Window& window(Request& r) {
    const std::string label = r.args.string("label");
    shell::Window* w = shell_.window(label);
    if (!w) throw bridge::CommandError("window not found");
    return *w;
  }

  // `f` is copied into the handler, because the handler outlives this call.
  template <class F>
  void query(std::string name, F f) {
    on(std::move(name), [this, f](Request& r) { return f(window(r).gtk_window()); });
  }

  template <class F>
  void action(std::string name, F f) {
    on(std::move(name), [this, f](Request& r) {
      f(window(r));
      return Json(nullptr);
    });
  }

  // False while the window is not realized, as there are no flags to read before then.
  static bool state(GtkWindow* w, GdkWindowState flag) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
    return gdk && (gdk_window_get_state(gdk) & flag);
  }

  // Size in device pixels. The outer size includes the window manager's frame and needs a GDK
  // window; without one it falls back to the inner size. An 800x600 window at scale 2 gives an
  // inner size of 1600x1200.
  static Json size(GtkWindow* w, bool outer) {
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
    int width = 0, height = 0;
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
    if (outer && gdk) {
      GdkRectangle frame{};
      gdk_window_get_frame_extents(gdk, &frame);
      width = frame.width, height = frame.height;
    } else {
      gtk_window_get_size(w, &width, &height);
    }
    return {{"width", width * scale}, {"height", height * scale}};
  }

  static Json position(GtkWindow* w) {
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
    int x = 0, y = 0;
    gtk_window_get_position(w, &x, &y);
    return {{"x", x * scale}, {"y", y * scale}};
  }

  // The page asks after its mouse-down has been delivered, so there is no current event: start the move
  // from where the pointer is now.
  static void start_dragging(GtkWindow* w) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    // Without a realized window or a pointer there is nothing to drag, and the command quietly
    // does nothing.
    if (!gdk || !pointer) return;
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    // The position just read is relative to the root window, as this call expects. Button 1 is the
    // primary button, the one taken to be held during the move.
    gtk_window_begin_move_drag(w, 1, x, y, GDK_CURRENT_TIME);
  }

  // Held by reference: the shell must outlive the service.
  shell::Shell& shell_;
};

}  // namespace

std::unique_ptr<bridge::Service> make_window_service(shell::Shell& shell) {
  return std::make_unique<WindowService>(shell);
}

}  // namespace kestrova::services
