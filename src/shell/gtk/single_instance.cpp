// Single instance over the session bus: the first launch owns a well-known name;
// a later one hands its arguments and working directory to it and ends.
#include <gio/gio.h>

#include <cstdlib>

#include "shell/gtk/gtk_shell.h"

namespace vantoria::gtkshell {
namespace {

// Lets one instance run per session and has later launches hand over to it. claim_single_instance
// exports an object that accepts a hand-over, then asks the bus for a name built from the
// identifier: the winner carries on, and a loser calls ExecuteCallback on the winner and exits
// with status 0. A received call is queued with post_main, so on_second_instance runs from the
// main loop. finish() calls release_single_instance before it spawns a restarted process, which
// would otherwise find the name still taken.
const char* kBusInterfaceXml =
    "<node><interface name='org.SingleInstance.DBus'>"
    "<method name='ExecuteCallback'><arg type='as' name='argv' direction='in'/>"
    "<arg type='s' name='cwd' direction='in'/></method>"
    "</interface></node>";

}  // namespace

void GtkShell::claim_single_instance() {
  GError* err = nullptr;
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (!bus_) {
    if (err) g_error_free(err);
    return;  // no session bus: run as an independent instance
  }
  std::string name = std::string(config_.context->identifier) + ".SingleInstance";
  // An object path allows neither dots nor hyphens in its parts, so
  // "com.example.my-app.SingleInstance" becomes "/com/example/my_app/SingleInstance". Both
  // launches derive it the same way and so meet at the same path.
  std::string path = "/" + name;
  for (auto& ch : path) {
    if (ch == '.') ch = '/';
    if (ch == '-') ch = '_';
  }
  static GDBusInterfaceVTable vtable{};
  vtable.method_call = +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                           GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<GtkShell*>(data);
    if (g_strcmp0(method, "ExecuteCallback") != 0) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", "unknown");
      return;
    }
    GVariantIter* iter = nullptr;
    const gchar* cwd = nullptr;
    // "&s" lends the text from params, while "as" gives an iterator that must be freed. Everything
    // is copied into strings before the call is answered.
    g_variant_get(params, "(as&s)", &iter, &cwd);
    std::vector<std::string> argv;
    const gchar* arg = nullptr;
    while (g_variant_iter_next(iter, "&s", &arg)) argv.emplace_back(arg);
    g_variant_iter_free(iter);
    std::string cwd_text = cwd ? cwd : "";
    // Answered before the callback runs, so the other launch does not wait for it.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    self->post_main([self, argv, cwd_text] {
      if (self->config_.on_second_instance) self->config_.on_second_instance(*self, argv, cwd_text);
    });
  };
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kBusInterfaceXml, nullptr);
  // Exported before the name is requested, so a launch that finds the name taken also finds the
  // object.
  bus_object_ = g_dbus_connection_register_object(bus_, path.c_str(), info->interfaces[0], &vtable, this, nullptr, nullptr);
  g_dbus_node_info_unref(info);

  // With the do-not-queue flag a taken name is refused at once instead of putting this process in
  // line for it. If the call itself fails, the program runs on as an independent instance.
  GVariant* reply = g_dbus_connection_call_sync(
      bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", name.c_str(), 4u /* DBUS_NAME_FLAG_DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &err);
  if (!reply) {
    if (err) g_error_free(err);
    return;
  }
  guint32 result = 0;
  g_variant_get(reply, "(u)", &result);
  g_variant_unref(reply);
  if (result == 1 || result == 4) return;  // primary owner (or already ours)

  // Another instance runs: hand over our arguments and working directory, then end.
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE("as"));
  for (const auto& a : config_.argv) g_variant_builder_add(&args, "s", a.c_str());
  char* cwd = g_get_current_dir();
  // Waits at most 5 seconds. A failed hand-over is not retried; this launch ends either way.
  GVariant* handed = g_dbus_connection_call_sync(bus_, name.c_str(), path.c_str(), "org.SingleInstance.DBus",
                                                 "ExecuteCallback", g_variant_new("(ass)", &args, cwd ? cwd : ""),
                                                 nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  g_free(cwd);
  if (handed) g_variant_unref(handed);
  g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
  std::exit(0);
}

void GtkShell::release_single_instance() {
  if (!bus_) return;
  std::string name = std::string(config_.context->identifier) + ".SingleInstance";
  // The 2 second limit keeps an unresponsive bus from holding up the exit for long.
  GVariant* r = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus", "ReleaseName", g_variant_new("(s)", name.c_str()),
                                            nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  if (r) g_variant_unref(r);
  g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
}

}  // namespace vantoria::gtkshell
