// The tray icon, from the indicator library loaded at run time.
#include <dlfcn.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <unistd.h>

#include <filesystem>

#include "shell/gtk/gtk_shell.h"

namespace vantoria::gtkshell {

// Shows a tray icon with a menu through functions looked up by name in an indicator library, so
// the program itself starts without that library. create_tray loads the library, writes the icon
// as a PNG file, builds the menu and then joins them in an indicator. The shell keeps what is
// needed later: tray_spec_ holds the callback for menu clicks, and tray_icon_dir_ tells
// remove_tray_files what to delete at exit.
std::expected<void, std::string> GtkShell::create_tray(const TraySpec& spec) {
  for (const char* name : {"libayatana-appindicator3.so.1", "libappindicator3.so.1", "libayatana-appindicator3.so",
                           "libappindicator3.so"}) {
    // RTLD_NOW resolves the library's symbols here, so an unusable one fails now and the next name
    // is tried.
    tray_lib_ = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (tray_lib_) break;
  }
  if (!tray_lib_) return std::unexpected("Failed to load ayatana-appindicator3 or appindicator3 dynamic library");
  using NewWithPathFn = void* (*)(const char*, const char*, int, const char*);
  using SetStatusFn = void (*)(void*, int);
  using SetMenuFn = void (*)(void*, GtkMenu*);
  using SetTitleFn = void (*)(void*, const char*);
  auto new_with_path = reinterpret_cast<NewWithPathFn>(dlsym(tray_lib_, "app_indicator_new_with_path"));
  auto set_status = reinterpret_cast<SetStatusFn>(dlsym(tray_lib_, "app_indicator_set_status"));
  auto set_menu = reinterpret_cast<SetMenuFn>(dlsym(tray_lib_, "app_indicator_set_menu"));
  auto set_title = reinterpret_cast<SetTitleFn>(dlsym(tray_lib_, "app_indicator_set_title"));
  // set_title is left out of this test because it is optional and checked again where it is used.
  if (!new_with_path || !set_status || !set_menu)
    return std::unexpected("the tray library lacks the functions it needs");
  // The indicator takes its icon from a file: write the window icon once.
  const char* runtime = g_get_user_runtime_dir();
  // The process id keeps the folders of two running processes apart.
  tray_icon_dir_ = std::string(runtime ? runtime : g_get_tmp_dir()) + "/app.vantoria.desktop-tray-" + std::to_string(getpid());
  g_mkdir_with_parents(tray_icon_dir_.c_str(), 0700);
  GdkPixbuf* pixbuf = icon_pixbuf(*config_.context);
  GdkPixbuf* small = gdk_pixbuf_scale_simple(pixbuf, 64, 64, GDK_INTERP_BILINEAR);
  std::string icon_path = tray_icon_dir_ + "/vantoria-tray.png";
  gdk_pixbuf_save(small, icon_path.c_str(), "png", nullptr, nullptr);
  g_object_unref(small);
  g_object_unref(pixbuf);
  // The full-size pixbuf points straight at the context's art, so the art is released after the
  // scaled copy is saved and both pixbufs are gone.
  release_icon_art(*config_.context);

  // Copied because menu clicks read on_menu long after the caller's spec may have gone.
  tray_spec_ = spec;
  tray_menu_ = gtk_menu_new();
  for (const auto& item : tray_spec_.items) {
    GtkWidget* mi = gtk_menu_item_new_with_label(item.text.c_str());
    g_object_set_data_full(G_OBJECT(mi), "vantoria-item", g_strdup(item.id.c_str()), g_free);
    g_signal_connect(mi, "activate", G_CALLBACK(+[](GtkMenuItem* m, gpointer data) {
                       auto* self = static_cast<GtkShell*>(data);
                       const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(m), "vantoria-item"));
                       if (self->tray_spec_.on_menu && id) self->tray_spec_.on_menu(id);
                     }),
                     this);
    gtk_menu_shell_append(GTK_MENU_SHELL(tray_menu_), mi);
  }
  gtk_widget_show_all(tray_menu_);
  // The icon is named without its ending: "vantoria-tray" stands for the vantoria-tray.png written
  // above.
  tray_indicator_ = new_with_path(spec.id.c_str(), "vantoria-tray", 0 /* application status */, tray_icon_dir_.c_str());
  if (!tray_indicator_) return std::unexpected("the tray icon could not be created");
  set_status(tray_indicator_, 1 /* active */);
  set_menu(tray_indicator_, GTK_MENU(tray_menu_));
  if (set_title) set_title(tray_indicator_, spec.tooltip.c_str());
  return {};
}

void GtkShell::remove_tray_files() {
  // Empty means that no folder was set up, so there is nothing to delete. The error_code overload
  // below reports a failed delete without throwing, so the exit goes on.
  if (tray_icon_dir_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(tray_icon_dir_, ec);
}

}  // namespace vantoria::gtkshell
