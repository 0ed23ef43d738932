// The GTK 3 / WebKitGTK adapter of the window shell.
#include <dlfcn.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "shell/assets.h"
#include "shell/autostart.h"
#include "shell/bridge.h"
#include "shell/grants.h"
#include "shell/runtime.h"

namespace vantoria {
namespace {

// A marker kept in exit_status_ that makes finish() start the program again. At 32343 it lies
// above the 0 to 255 that a process can report as its exit status, so an ordinary status does not
// collide with it.
constexpr int kRestartStatus = 0x7e57;
// The argument types here must agree with the "(as&s)" that the receiving handler unpacks and the
// "(ass)" that a second instance sends in claim_single_instance.
const char* kBusInterfaceXml =
    "<node><interface name='org.SingleInstance.DBus'>"
    "<method name='ExecuteCallback'><arg type='as' name='argv' direction='in'/>"
    "<arg type='s' name='cwd' direction='in'/></method>"
    "</interface></node>";

class GtkShell;

// One window with its web view. The GTK and WebKit signal handlers hold a plain pointer to it, so
// it must stay at the same address and outlive them: the shell owns it in windows_ and moves it to
// graveyard_ once the window is destroyed. From then on view and window are null. show, hide,
// unminimize, set_focus and is_visible use the widget unchecked and so need a live window.
struct GtkWindowHandle final : Window {
  GtkShell* shell = nullptr;
  WindowSpec spec;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::uint64_t view_id = 0;
  bool fullscreen = false;
  // Set in window_destroyed and not in close(), because the page may still refuse to close and the
  // window then goes on as before.
  bool closing = false;
  std::string builtin_url;  // the document the program built for this window, if any
  std::function<std::optional<bool>(PermissionKind, const std::string&)> decider;

  std::string label() const override { return spec.label; }
  void show() override { gtk_widget_show_all(window); }
  void hide() override { gtk_widget_hide(window); }
  void unminimize() override { gtk_window_deiconify(GTK_WINDOW(window)); }
  void set_focus() override { gtk_window_present(GTK_WINDOW(window)); }
  void close() override;
  bool is_visible() const override { return gtk_widget_get_visible(window); }
  bool set_fullscreen(bool on, std::string* error) override {
    if (!window) {
      if (error) *error = "window is gone";
      return false;
    }
    if (on)
      gtk_window_fullscreen(GTK_WINDOW(window));
    else
      gtk_window_unfullscreen(GTK_WINDOW(window));
    // This records what was asked for. The window manager has the last word, and the
    // "window-state-event" handler corrects the field when the real state changes.
    fullscreen = on;
    return true;
  }
  bool is_fullscreen() const override { return fullscreen; }
  std::string current_url() const override {
    const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
    return uri ? uri : "";
  }
  void eval(const std::string& script) override {
    // The script is started without a callback, so its result and its errors are not seen here.
    if (view) webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
};

// Settles one bridge call through WebKit's script-message reply, exactly once,
// on the main thread.
class ReplyResponder final : public Responder, public std::enable_shared_from_this<ReplyResponder> {
 public:
  // Both objects are referenced because the answer may come long after the signal handler that
  // delivered them has returned.
  ReplyResponder(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~ReplyResponder() override {
    // reply_ is still set only if no answer went out, which happens when a handler lets go of its
    // last pointer without resolving or rejecting.
    if (reply_) {
      // Never leave a page promise hanging.
      settle_now(false, Json("the call was dropped without an answer"));
    }
    g_object_unref(context_);
  }
  void resolve(const Json& value) override { settle(true, value); }
  void reject(const Json& value) override { settle(false, value); }

 private:
  void settle(bool ok, const Json& value) {
    // The first answer wins, from whichever thread it comes; a later resolve or reject has no
    // effect.
    if (settled_.exchange(true)) return;
    // On the thread that runs the main loop the reply goes out at once. From another thread it is
    // passed to that loop, since WebKit objects may be used only there.
    if (g_main_context_is_owner(g_main_context_default())) {
      settle_now(ok, value);
      return;
    }
    // The queued function holds a shared pointer, so the responder lives until the reply is sent
    // even if the caller drops its own. This needs the object to be owned by a shared_ptr, as
    // on_bridge_message creates it.
    auto self = shared_from_this();
    auto* data = new std::function<void()>([self, ok, value] { self->settle_now(ok, value); });
    g_idle_add_full(G_PRIORITY_DEFAULT, [](gpointer p) -> gboolean {
      (*static_cast<std::function<void()>*>(p))();
      return G_SOURCE_REMOVE;
    }, data, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
  }
  void settle_now(bool ok, const Json& value) {
    // reply_ is cleared after the first use, and this test is what keeps the destructor and a
    // queued call from answering twice.
    if (!reply_) return;
    auto text = bridge_reply(ok, value);
    JSCValue* js = jsc_value_new_string(context_, text.c_str());
    webkit_script_message_reply_return_value(reply_, js);
    g_object_unref(js);
    webkit_script_message_reply_unref(reply_);
    reply_ = nullptr;
  }

  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  std::atomic<bool> settled_{false};
};

// Owns the windows, the listeners, the tray and the bus connection, and runs the main loop. run()
// claims the single instance, prepares the web context and enters the loop; setup then creates
// windows from inside it. Page calls arrive in on_bridge_message and asset requests in serve. Slow
// work goes to GLib's worker threads, and its results return through the main loop, where the
// windows are handled.
class GtkShell final : public Shell {
 public:
  // The invoke key is made once per shell, before a window can exist, and the same key goes into
  // the page script of each window.
  explicit GtkShell(ShellConfig config) : config_(std::move(config)), key_(make_invoke_key()) {}

  // ---- Shell interface
  void emit_all(const std::string& event, const Json& payload) override { deliver(nullptr, event, payload); }
  void emit_to(const std::string& label, const std::string& event, const Json& payload) override {
    deliver(&label, event, payload);
  }
  Window* find_window(const std::string& label) override {
    auto it = windows_.find(label);
    // A window that is being destroyed is treated as already gone, so callers do not get a handle
    // whose widgets are null.
    return it == windows_.end() || it->second->closing ? nullptr : it->second.get();
  }
  Window* create_window(const WindowSpec& spec, std::string* error) override;
  bool set_permission_decider(const std::string& label,
                              std::function<std::optional<bool>(PermissionKind, const std::string&)> decider,
                              std::string* error) override {
    auto it = windows_.find(label);
    if (it == windows_.end()) {
      if (error) *error = "window not found";
      return false;
    }
    // This replaces an earlier decider. Until one is set, the "permission-request" handler leaves
    // requests to WebKit.
    it->second->decider = std::move(decider);
    return true;
  }
  bool create_tray(const TraySpec& spec, std::string* error) override;
  bool open_url(const std::string& url, std::string* error) override {
    GError* err = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &err)) {
      if (error) *error = err ? err->message : "failed to open";
      if (err) g_error_free(err);
      return false;
    }
    return true;
  }
  void request_exit(int status) override {
    // The status is stored at once but the loop is left from a queued function, so the caller's
    // handler can finish first. If several requests come before the loop ends, the last status
    // stored counts.
    exit_status_ = status;
    post_main([] { gtk_main_quit(); });
  }
  void request_restart() override {
    // Shares exit_status_ with request_exit, so a later request_exit before the loop ends cancels
    // the restart.
    exit_status_ = kRestartStatus;
    post_main([] { gtk_main_quit(); });
  }
  void run_blocking(std::function<void()> work, std::function<void()> done) override;
  void post_main(std::function<void()> fn) override {
    // GLib carries only a pointer, so the function is moved to the heap. run_function calls it
    // once and free_function deletes it when the source is removed. Idle sources can be added from
    // other threads, which makes this the way back to the main loop.
    auto* data = new std::function<void()>(std::move(fn));
    g_idle_add_full(G_PRIORITY_DEFAULT, &GtkShell::run_function, data, &GtkShell::free_function);
  }
  void post_main_delayed(unsigned ms, std::function<void()> fn) override {
    // Same ownership as in post_main. The delay is a minimum: a busy main loop runs the function
    // later.
    auto* data = new std::function<void()>(std::move(fn));
    g_timeout_add_full(G_PRIORITY_DEFAULT, ms, &GtkShell::run_function, data, &GtkShell::free_function);
  }
  StateRegistry& state() override { return registry_; }
  std::string package_version() const override { return std::string(config_.context->version_text); }
  std::string identifier() const override { return std::string(config_.context->identifier); }
  bool autostart_enable(std::string* error) override { return autostart_.enable(error); }
  bool autostart_disable(std::string* error) override { return autostart_.disable(error); }
  bool autostart_is_enabled(std::string* error) override { return autostart_.is_enabled(error); }

  [[noreturn]] void run();

 private:
  static gboolean run_function(gpointer p) {
    (*static_cast<std::function<void()>*>(p))();
    // Removing the source after one call is what makes GLib run free_function; keeping it would
    // repeat the work.
    return G_SOURCE_REMOVE;
  }
  static void free_function(gpointer p) { delete static_cast<std::function<void()>*>(p); }

  void deliver(const std::string* label, const std::string& event, const Json& payload);
  void setup_web_context();
  void claim_single_instance();
  void on_bridge_message(GtkWindowHandle* w, JSCValue* value, WebKitScriptMessageReply* reply);
  void handle_plugin_call(GtkWindowHandle* w, PageCall& call, const CallOrigin& origin);
  void serve(WebKitURISchemeRequest* request);
  void window_destroyed(GtkWindowHandle* w);
  [[noreturn]] void finish();

  ShellConfig config_;
  std::string key_;
  StateRegistry registry_;
  EventListeners listeners_;
  // Holds an empty program name only until run() assigns the one built from argv[0], which happens
  // before setup and before a page can call.
  Autostart autostart_{""};
  WebKitWebContext* web_context_ = nullptr;
  std::map<std::string, std::unique_ptr<GtkWindowHandle>> windows_;
  // Destroyed windows are kept here and not freed, because a pointer from find_window or
  // create_window, or a signal handler still on the stack, may refer to them. Nothing empties the
  // list, so it grows by one small handle per closed window.
  std::vector<std::unique_ptr<GtkWindowHandle>> graveyard_;
  // Ids are not reused, unlike labels: a window opened later under the same label cannot receive
  // events meant for the listeners of the earlier one.
  std::uint64_t next_view_id_ = 1;
  int exit_status_ = 0;
  GDBusConnection* bus_ = nullptr;
  guint bus_object_ = 0;
  // Tray (loaded at run time).
  void* tray_lib_ = nullptr;
  // Held as an untyped pointer because the library is opened at run time and its own types are not
  // included.
  void* tray_indicator_ = nullptr;
  GtkWidget* tray_menu_ = nullptr;
  TraySpec tray_spec_;
  std::string tray_icon_dir_;
};

void GtkWindowHandle::close() {
  // Calling this again while the page is still deciding is allowed; after destruction view is null
  // and the call does nothing.
  if (closing || !view) return;
  // Closing through the web view runs the page's before-unload handling first;
  // the web view then emits "close" unless the page keeps the window open.
  webkit_web_view_try_close(view);
}

// ---------------------------------------------------------------- windows

// scripts/bench only: VANTORIA_BENCH_SCRIPT names a script that the main window
// runs before the page; what it posts to the "kevraBench" handler is printed on
// standard output with the milliseconds since BENCH_EXEC_MS.
void add_bench_probe(WebKitUserContentManager* ucm) {
  const char* path = g_getenv("VANTORIA_BENCH_SCRIPT");
  if (!path) return;
  gchar* source = nullptr;
  // An unreadable script file leaves the window without the probe, and the program starts as
  // usual.
  if (!g_file_get_contents(path, &source, nullptr, nullptr)) return;
  WebKitUserScript* us = webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, us);
  webkit_user_script_unref(us);
  g_free(source);
  webkit_user_content_manager_register_script_message_handler(ucm, "kevraBench");
  g_signal_connect(ucm, "script-message-received::kevraBench",
                   G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
                     JSCValue* value = webkit_javascript_result_get_js_value(result);
                     gint64 now = g_get_real_time();
                     const char* start = g_getenv("BENCH_EXEC_MS");
                     // g_get_real_time counts microseconds and the variable holds milliseconds,
                     // hence the division: 5000500 against a start of 5000 gives 0.5. Without the
                     // variable the time is printed as 0.
                     double since = start ? now / 1000.0 - g_ascii_strtod(start, nullptr) : 0;
                     char* text = jsc_value_to_string(value);
                     std::printf("bench %.1f %s\n", since, text ? text : "");
                     // Standard output is buffered in blocks when it goes to a pipe, so the line
                     // is flushed for a reader that is waiting for it.
                     std::fflush(stdout);
                     g_free(text);
                   }),
                   nullptr);
}

std::string absolute_url(const std::string& url) {
  // Complete addresses pass unchanged. "data:" and "about:" are tested separately because they
  // need not contain "://". The rest is taken as a path of the own origin: "settings" and
  // "/settings" both become the path "/settings", and an empty string becomes "/".
  if (url.find("://") != std::string::npos || url.rfind("data:", 0) == 0 || url.rfind("about:", 0) == 0) return url;
  std::string path = url;
  if (path.empty() || path.front() != '/') path = "/" + path;
  return std::string(kOwnOrigin) + path;
}

Window* GtkShell::create_window(const WindowSpec& spec, std::string* error) {
  // Labels are the keys of windows_ and the targets of emit_to, so two live windows may not share
  // one.
  if (find_window(spec.label)) {
    if (error) *error = "a window with the label \"" + spec.label + "\" already exists";
    return nullptr;
  }
  auto handle = std::make_unique<GtkWindowHandle>();
  auto* w = handle.get();
  w->shell = this;
  w->spec = spec;
  w->view_id = next_view_id_++;

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  // The order matters: the page API must be defined first, since the autostart and opener scripts
  // attach only when __KEVRA__ exists. The window's own scripts come last and can use all three.
  std::vector<std::string> scripts = {kevra_page_script(key_), autostart_page_script(), opener_page_script()};
  scripts.insert(scripts.end(), spec.init_scripts.begin(), spec.init_scripts.end());
  for (const auto& s : scripts) {
    // Injection is limited to the top frame, which keeps the invoke key out of embedded frames.
    // Running at document start puts the API in place before the page's own scripts.
    WebKitUserScript* us = webkit_user_script_new(s.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, us);
    webkit_user_script_unref(us);
  }
  // The name has to equal the detail after "::" in the signal below, otherwise messages would
  // arrive without a handler.
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "kevra", nullptr);
  if (spec.label == "main") add_bench_probe(ucm);
  g_signal_connect(ucm, "script-message-with-reply-received::kevra",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer data) -> gboolean {
                     auto* win = static_cast<GtkWindowHandle*>(data);
                     win->shell->on_bridge_message(win, value, reply);
                     // TRUE tells WebKit that the reply is taken care of; it may follow later
                     // through the ReplyResponder.
                     return TRUE;
                   }),
                   w);

  WebKitSettings* settings = webkit_settings_new();
  g_object_set(settings, "enable-media-stream", TRUE, "enable-webrtc", TRUE, "enable-mediasource", TRUE,
               "enable-encrypted-media", FALSE, "javascript-can-open-windows-automatically", FALSE,
               "enable-developer-extras", config_.automation ? TRUE : FALSE, nullptr);
  // The context, the content manager and the automation flag can be set only while the view is
  // being constructed, so they are passed here and not set afterwards.
  w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager", ucm,
                                         "settings", settings, "is-controlled-by-automation",
                                         config_.automation ? TRUE : FALSE, nullptr));
  // The view holds its own references by now, so the local ones are released.
  g_object_unref(settings);
  g_object_unref(ucm);

  // WebKit's own leave-page prompt never shows: the page shows its own dialog.
  g_signal_connect(w->view, "script-dialog",
                   G_CALLBACK(+[](WebKitWebView*, WebKitScriptDialog* dialog, gpointer) -> gboolean {
                     if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
                       // FALSE answers the question whether to leave with no, so a page that
                       // objects stays open and "close" is not emitted. The page has to ask the
                       // user itself and then close again.
                       webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
                       return TRUE;
                     }
                     return FALSE;
                   }),
                   nullptr);
  g_signal_connect(w->view, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer data) -> gboolean {
                     auto* win = static_cast<GtkWindowHandle*>(data);
                     // Requests for a new window, such as a link with target "_blank", are dropped
                     // here; windows are made through create_window alone.
                     if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
                       webkit_policy_decision_ignore(decision);
                       return TRUE;
                     }
                     // Returning FALSE passes the decision on to WebKit's default handling. This
                     // covers response decisions, and navigations when the window has no filter.
                     if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION || !win->spec.navigation_filter)
                       return FALSE;
                     auto* action =
                         webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                     const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                     // The filter returns true to let the navigation go ahead. A missing address
                     // is handed over as an empty string, so the filter must cope with one.
                     if (!win->spec.navigation_filter(uri ? uri : "")) {
                       webkit_policy_decision_ignore(decision);
                       return TRUE;
                     }
                     return FALSE;
                   }),
                   w);
  g_signal_connect(w->view, "permission-request",
                   G_CALLBACK(+[](WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) -> gboolean {
                     auto* win = static_cast<GtkWindowHandle*>(data);
                     // There are three outcomes: true allows, false denies, and no decision, like
                     // a missing decider, leaves the request to WebKit's default handling.
                     if (!win->decider) return FALSE;
                     PermissionKind kind = PermissionKind::other;
                     // The kind starts as other, so a request type not tested here still reaches
                     // the decider and can be refused by it.
                     if (G_TYPE_CHECK_INSTANCE_TYPE(request, webkit_user_media_permission_request_get_type()))
                       kind = PermissionKind::user_media;
                     else if (G_TYPE_CHECK_INSTANCE_TYPE(request, webkit_device_info_permission_request_get_type()))
                       kind = PermissionKind::device_info;
                     const char* uri = webkit_web_view_get_uri(view);
                     auto decision = win->decider(kind, uri ? uri : "");
                     if (!decision) return FALSE;
                     if (*decision)
                       webkit_permission_request_allow(request);
                     else
                       webkit_permission_request_deny(request);
                     return TRUE;
                   }),
                   w);
  g_signal_connect(w->view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                     auto* win = static_cast<GtkWindowHandle*>(data);
                     // The page has agreed to close at this point. Destroying the window leads to
                     // the "destroy" handler, which does the bookkeeping in window_destroyed.
                     if (win->window) gtk_widget_destroy(win->window);
                   }),
                   w);

  w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(w->window), spec.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(w->window), spec.width, spec.height);
  gtk_window_set_resizable(GTK_WINDOW(w->window), spec.resizable);
  if (spec.min_size) {
    GdkGeometry geometry{};
    geometry.min_width = spec.min_size->first;
    geometry.min_height = spec.min_size->second;
    gtk_window_set_geometry_hints(GTK_WINDOW(w->window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  if (spec.center) gtk_window_set_position(GTK_WINDOW(w->window), GTK_WIN_POS_CENTER);
  const auto& icon = config_.context->icon;
  // The pixbuf uses the icon's pixels in place and does not free them, so they must outlive it;
  // they belong to the context. A row is width times 4 bytes for RGBA: an icon 32 wide has rows of
  // 128 bytes.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                               static_cast<int>(icon.height), static_cast<int>(icon.width * 4),
                                               nullptr, nullptr);
  gtk_window_set_icon(GTK_WINDOW(w->window), pixbuf);
  g_object_unref(pixbuf);
  gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
  if (spec.background) {
    const auto& [r, g, b] = *spec.background;
    // WebKit takes channels from 0 to 1 and the style sheet takes hex: 24, 26, 32 become about
    // 0.094, 0.102, 0.125 and "#181a20". View and window are both coloured, so they match before
    // the page has painted.
    GdkRGBA rgba{r / 255.0, g / 255.0, b / 255.0, 1.0};
    webkit_web_view_set_background_color(w->view, &rgba);
    char css[64];
    std::snprintf(css, sizeof css, "window { background-color: #%02x%02x%02x; }", r, g, b);
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(w->window), GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
  }
  if (spec.on_page_load) {
    g_signal_connect(w->view, "load-changed", G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
                       auto* win = static_cast<GtkWindowHandle*>(data);
                       // WebKit also reports redirects and the commit; the hook hears only the
                       // start and the end of a load.
                       if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_FINISHED) return;
                       const char* uri = webkit_web_view_get_uri(view);
                       win->spec.on_page_load(event == WEBKIT_LOAD_STARTED ? "Started" : "Finished", uri ? uri : "");
                     }),
                     w);
  }
  // The close button takes a long way round. The hook may refuse first; then the page is asked
  // through close(), and its "close" signal destroys the window. TRUE is returned in both cases,
  // because GTK would otherwise destroy the window at once without asking the page.
  g_signal_connect(w->window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     auto* win = static_cast<GtkWindowHandle*>(data);
                     if (win->spec.on_close_requested && !win->spec.on_close_requested()) return TRUE;
                     win->close();
                     return TRUE;
                   }),
                   w);
  g_signal_connect(w->window, "window-state-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* e, gpointer data) -> gboolean {
                     // This event also follows changes made outside set_fullscreen, for instance
                     // by a window manager shortcut, and keeps is_fullscreen() true to the screen.
                     static_cast<GtkWindowHandle*>(data)->fullscreen =
                         (e->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
                     return FALSE;
                   }),
                   w);
  g_signal_connect(w->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* win = static_cast<GtkWindowHandle*>(data);
                     win->shell->window_destroyed(win);
                   }),
                   w);

  std::string url = absolute_url(spec.url);
  // on_bridge_message compares this text with the view's current address. Only a "data:" document
  // counts as built by the program; for other windows the field stays empty and matches nothing.
  if (url.rfind("data:", 0) == 0) w->builtin_url = url;
  gtk_widget_show_all(w->window);
  if (spec.focus) gtk_window_present(GTK_WINDOW(w->window));
  // Loading begins after the handlers are connected, so the first navigation already passes the
  // filter and the load hook.
  webkit_web_view_load_uri(w->view, url.c_str());
  // The handle is registered last. Until then find_window does not know the label, and the
  // unique_ptr still owns the handle.
  windows_[spec.label] = std::move(handle);
  return w;
}

void GtkShell::window_destroyed(GtkWindowHandle* w) {
  w->closing = true;
  // Listeners go first, so an event sent from the hooks below is no longer aimed at this view.
  listeners_.forget_webview(w->view_id);
  w->view = nullptr;
  w->window = nullptr;
  auto it = windows_.find(w->spec.label);
  // The pointer is compared as well as the label, so another window that took over the label would
  // not be removed by mistake.
  if (it != windows_.end() && it->second.get() == w) {
    // The handle moves before the map entry is erased; erasing it while it still owned the handle
    // would free w, which is used again just below.
    graveyard_.push_back(std::move(it->second));
    windows_.erase(it);
  }
  // The hook runs after the window has left the map, so it can create a new one under the same
  // label. Since the map is checked after the hook, such a window also keeps the program running.
  if (w->spec.on_destroyed) w->spec.on_destroyed();
  // The application ends with status 0 once its last window is gone.
  if (windows_.empty()) request_exit(0);
}

// ---------------------------------------------------------------- bridge

void GtkShell::on_bridge_message(GtkWindowHandle* w, JSCValue* value, WebKitScriptMessageReply* reply) {
  // The responder is made before the checks so that the early returns can reject through it, and a
  // path that forgets to answer is covered by its destructor.
  auto responder = std::make_shared<ReplyResponder>(reply, jsc_value_get_context(value));
  if (!jsc_value_is_string(value)) {
    responder->reject(Json("malformed page call"));
    return;
  }
  char* text = jsc_value_to_string(value);
  auto message = parse_bridge_message(text ? text : "");
  g_free(text);
  if (!message) {
    responder->reject(Json("malformed page call"));
    return;
  }
  // Only the top frame's script knows this launch's invoke key, and only pages of
  // the application's own origin (or the document the program built for the
  // window) may call at all: sub-frames and other origins are refused here,
  // before any handler runs.
  std::string uri = w->current_url();
  // The origin is taken from the address WebKit reports for the view and not from the message, so
  // a page cannot claim another one.
  CallOrigin origin{w->spec.label, is_own_origin_url(uri), !w->builtin_url.empty() && uri == w->builtin_url};
  if (message->key != key_ || !(origin.own_origin || origin.builtin_page)) {
    responder->reject(Json("this page may not call the application"));
    return;
  }
  // Command and key have been read by now, so the payload can be moved. The call shares the
  // responder, and a command may keep it and answer later.
  PageCall call{message->command, std::move(message->payload), message->bytes_payload, w->spec.label, responder};
  if (call.command.rfind("plugin:", 0) == 0) {
    handle_plugin_call(w, call, origin);
    return;
  }
  // The built-in document gets no further than the "plugin:" services it is granted; the
  // application's own commands are for pages of the own origin.
  if (!origin.own_origin) {
    responder->reject(Json("this page may not call the application"));
    return;
  }
  // A false result means that no command took the name. When dispatch returns true, the command
  // itself has to settle the call through its responder.
  if (!config_.dispatch || !config_.dispatch(*this, call)) {
    responder->reject(Json("Command " + call.command + " not found"));
  }
}

void GtkShell::handle_plugin_call(GtkWindowHandle* w, PageCall& call, const CallOrigin& origin) {
  // The grants are consulted before the arguments are looked at, so a caller without a grant
  // learns nothing about which arguments are valid.
  auto verdict = authorize_plugin_call(*config_.context, origin, call.command, call.args);
  if (verdict.verdict != Verdict::allowed) {
    call.responder->reject(Json(verdict.reason));
    return;
  }
  const Json& a = call.args;
  auto text_arg = [&](const char* k) -> std::optional<std::string> {
    // The order of the tests matters: indexing a const Json with a key it lacks is not allowed, so
    // contains comes first. A value of another type counts as missing.
    if (a.is_object() && a.contains(k) && a[k].is_string()) return a[k].get<std::string>();
    return std::nullopt;
  };
  auto fail = [&](const std::string& why) { call.responder->reject(Json(why)); };
  const std::string& c = call.command;
  if (c == "plugin:event|listen") {
    auto event = text_arg("event");
    // A text argument was found, so the arguments are known to be an object here. The handler must
    // be a non-negative whole number: 3 passes, -3 and 3.5 do not.
    if (!event || !valid_event_name(*event) || !a.contains("handler") || !a["handler"].is_number_unsigned())
      return fail("invalid args for plugin:event|listen");
    // The answer is the event id, which the page hands back as "eventId" to stop listening.
    call.responder->resolve(listeners_.listen(w->view_id, *event, a["handler"].get<std::uint64_t>()));
  } else if (c == "plugin:event|unlisten") {
    auto event = text_arg("event");
    if (!event || !a.contains("eventId") || !a["eventId"].is_number_unsigned())
      return fail("invalid args for plugin:event|unlisten");
    // The view id comes from the calling window, so a page can remove its own listeners only. An
    // id that matches nothing still resolves.
    listeners_.unlisten(w->view_id, *event, a["eventId"].get<std::uint64_t>());
    call.responder->resolve(nullptr);
  } else if (c == "plugin:event|emit") {
    auto event = text_arg("event");
    if (!event || !valid_event_name(*event)) return fail("invalid args for plugin:event|emit");
    // value() throws on something that is not an object, and the event found above has ruled that
    // out. A missing payload is sent as null.
    emit_all(*event, a.value("payload", Json()));
    call.responder->resolve(nullptr);
  } else if (c == "plugin:event|emit_to") {
    auto event = text_arg("event");
    if (!event || !valid_event_name(*event)) return fail("invalid args for plugin:event|emit_to");
    const Json target = a.value("target", Json());
    // Only an object with a text "label" addresses one window. A missing target, or one of another
    // shape, sends the event to all windows.
    if (target.is_object() && target.contains("label") && target["label"].is_string())
      emit_to(target["label"].get<std::string>(), *event, a.value("payload", Json()));
    else
      emit_all(*event, a.value("payload", Json()));
    call.responder->resolve(nullptr);
  } else if (c == "plugin:opener|open_url") {
    auto url = text_arg("url");
    std::string error;
    if (!url) return fail("invalid args for plugin:opener|open_url");
    if (!open_url(*url, &error)) return fail(error);
    call.responder->resolve(nullptr);
  } else if (c == "plugin:opener|reveal_item_in_dir") {
    auto path = text_arg("path");
    if (!path || path->empty() || (*path)[0] != '/') return fail("reveal_item_in_dir needs an absolute path");
    // The folder that holds the item is opened and the item itself is not selected:
    // "/home/u/a.txt" opens "/home/u".
    std::string folder = std::filesystem::path(*path).parent_path().string();
    GFile* file = g_file_new_for_path(folder.c_str());
    char* uri = g_file_get_uri(file);
    std::string error;
    bool ok = open_url(uri, &error);
    g_free(uri);
    g_object_unref(file);
    if (!ok) return fail(error);
    call.responder->resolve(nullptr);
  } else if (c == "plugin:autostart|enable" || c == "plugin:autostart|disable" || c == "plugin:autostart|is_enabled") {
    std::string error;
    if (c == "plugin:autostart|is_enabled") {
      bool on = autostart_.is_enabled(&error);
      if (!error.empty()) return fail(error);
      call.responder->resolve(on);
      return;
    }
    bool ok = c == "plugin:autostart|enable" ? autostart_.enable(&error) : autostart_.disable(&error);
    if (!ok) return fail(error);
    call.responder->resolve(nullptr);
  } else if (c == "plugin:app|version") {
    call.responder->resolve(std::string(config_.context->version_text));
  } else if (c == "plugin:app|name") {
    call.responder->resolve(std::string(config_.context->product_name));
  } else if (c == "plugin:app|identifier") {
    call.responder->resolve(std::string(config_.context->identifier));
  } else {
    // Reached when a grant names a command that has no branch above. The call is still answered,
    // so the page's promise does not hang.
    fail(c + " is granted but not provided by this shell");
  }
}

void GtkShell::deliver(const std::string* label, const std::string& event, const Json& payload) {
  auto send = [this, label, event, payload] {
    // targets() returns a copy, so the listener lock is not held while scripts are started. Two
    // listeners in one window give two scripts, each with its own handler and id.
    for (const auto& t : listeners_.targets(event)) {
      for (auto& [l, w] : windows_) {
        // A listener knows only its view id, so the window is found by comparing ids. Windows
        // without a live view are passed over.
        if (w->view_id != t.webview || !w->view || w->closing) continue;
        if (label && l != *label) continue;
        w->eval(event_delivery_script(t.handler, t.event_id, event, payload));
      }
    }
  };
  if (g_main_context_is_owner(g_main_context_default()))
    send();
  else
    post_main(send);
}

// ---------------------------------------------------------------- blocking pool

void GtkShell::run_blocking(std::function<void()> work, std::function<void()> done) {
  struct Job {
    std::function<void()> work;
    std::function<void()> done;
  };
  // The two functions move to the heap because this method returns before the work has run. The
  // task owns the job from g_task_set_task_data on and deletes it with itself, after done.
  auto* job = new Job{std::move(work), std::move(done)};
  GTask* task = g_task_new(nullptr, nullptr,
                           +[](GObject*, GAsyncResult* result, gpointer) {
                             auto* j = static_cast<Job*>(g_task_get_task_data(G_TASK(result)));
                             // Runs in the main loop once the work has returned, so done may touch
                             // windows. An empty done is allowed.
                             if (j->done) j->done();
                           },
                           nullptr);
  g_task_set_task_data(task, job, [](gpointer p) { delete static_cast<Job*>(p); });
  g_task_run_in_thread(task, +[](GTask* t, gpointer, gpointer data, GCancellable*) {
    // Runs on a GLib worker thread. The work must not touch GTK or WebKit and must not throw, as
    // the caller above it is C code.
    static_cast<Job*>(data)->work();
    g_task_return_boolean(t, TRUE);
  });
  // Only the local reference is given up; the running task keeps its own until its callback has
  // been called.
  g_object_unref(task);
}

// ---------------------------------------------------------------- assets

void GtkShell::serve(WebKitURISchemeRequest* request) {
  // Decoding runs on the blocking pool so a large asset never freezes the window.
  g_object_ref(request);
  struct Job {
    GtkShell* shell;
    WebKitURISchemeRequest* request;
    std::string uri;
    ServeResult result;
    bool foreign_host = false;
  };
  // The address is copied on the main thread, so the worker reads the string in the job and leaves
  // the WebKit request alone.
  auto* job = new Job{this, request, webkit_uri_scheme_request_get_uri(request), {}, false};
  GTask* task = g_task_new(nullptr, nullptr,
                           +[](GObject*, GAsyncResult* res, gpointer) {
                             auto* j = static_cast<Job*>(g_task_get_task_data(G_TASK(res)));
                             auto* req = j->request;
                             // Both failures end the request with an error and no body. The key of
                             // a damaged asset goes to standard error, since the page is not told
                             // which one it was.
                             if (j->foreign_host || !j->result.asset) {
                               if (j->result.error == ServeError::damaged)
                                 std::fprintf(stderr, "[assets] decode failed: %s\n", j->result.damaged_key.c_str());
                               GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND,
                                                                 j->foreign_host ? "unknown host" : "asset damaged");
                               webkit_uri_scheme_request_finish_error(req, err);
                               g_error_free(err);
                               return;
                             }
                             auto& asset = *j->result.asset;
                             // The bytes are copied here, because the job is freed soon after this
                             // callback while WebKit may still be reading the stream.
                             auto* bytes = g_bytes_new(asset.bytes.data(), asset.bytes.size());
                             GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
                             WebKitURISchemeResponse* response =
                                 webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset.bytes.size()));
                             webkit_uri_scheme_response_set_status(response, 200, nullptr);
                             webkit_uri_scheme_response_set_content_type(response, asset.content_type.c_str());
                             // The response takes over the headers in set_http_headers, so they
                             // are not released below, unlike the stream and the bytes.
                             SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
                             soup_message_headers_append(headers, "Content-Type", asset.content_type.c_str());
                             soup_message_headers_append(headers, "Access-Control-Allow-Origin", "kevra://localhost");
                             webkit_uri_scheme_response_set_http_headers(response, headers);
                             webkit_uri_scheme_request_finish_with_response(req, response);
                             g_object_unref(response);
                             g_object_unref(stream);
                             g_bytes_unref(bytes);
                           },
                           nullptr);
  g_task_set_task_data(task, job, [](gpointer p) {
    auto* j = static_cast<Job*>(p);
    // Releases the reference taken at the top of serve, which kept the request alive while the
    // worker ran.
    g_object_unref(j->request);
    delete j;
  });
  g_task_run_in_thread(task, +[](GTask* t, gpointer, gpointer data, GCancellable*) {
    auto* j = static_cast<Job*>(data);
    // The ENCODED flag leaves percent escapes in the path as they are, so candidate_keys decodes
    // them once. Decoded here already, "/a%2525" would be decoded twice and name another file.
    GUri* uri = g_uri_parse(j->uri.c_str(), static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_NON_DNS), nullptr);
    const char* host = uri ? g_uri_get_host(uri) : nullptr;
    // An address that cannot be parsed or has no host is treated like a foreign host and does not
    // reach the asset table.
    if (!host || std::string_view(host) != "localhost") {
      j->foreign_host = true;
    } else {
      // The path points into the parsed address, so that is released only after serve_asset has
      // returned. The query is not part of the path.
      j->result = serve_asset(*j->shell->config_.context, g_uri_get_path(uri));
    }
    if (uri) g_uri_unref(uri);
    g_task_return_boolean(t, TRUE);
  });
  g_object_unref(task);
}

void GtkShell::setup_web_context() {
  web_context_ = webkit_web_context_get_default();
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  // WebKit offers some features, such as camera and microphone capture, only to secure origins; a
  // custom scheme is not one until it is registered so.
  webkit_security_manager_register_uri_scheme_as_secure(security, "kevra");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "kevra");
  // The scheme must be known before a window loads its first page, which is why run() calls this
  // method before the setup hook can create one.
  webkit_web_context_register_uri_scheme(
      web_context_, "kevra",
      +[](WebKitURISchemeRequest* request, gpointer data) { static_cast<GtkShell*>(data)->serve(request); }, this,
      nullptr);
  if (config_.automation) {
    // WebDriver may drive the program only when it was started for automation.
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
                       auto* self = static_cast<GtkShell*>(data);
                       WebKitApplicationInfo* info = webkit_application_info_new();
                       webkit_application_info_set_name(info, std::string(self->config_.context->package_name).c_str());
                       const auto& v = self->config_.context->version;
                       webkit_application_info_set_version(info, static_cast<guint64>(v.major),
                                                           static_cast<guint64>(v.minor),
                                                           static_cast<guint64>(v.patch));
                       webkit_automation_session_set_application_info(session, info);
                       webkit_application_info_unref(info);
                       g_signal_connect(session, "create-web-view",
                                        G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                                          auto* s = static_cast<GtkShell*>(d);
                                          auto* main = s->find_window("main");
                                          // The driver is given the existing main window and not a
                                          // new view. Null goes back while there is no such
                                          // window. The view has to be created with the automation
                                          // flag, as create_window does.
                                          return main ? static_cast<GtkWindowHandle*>(main)->view : nullptr;
                                        }),
                                        self);
                     }),
                     this);
  }
}

// ---------------------------------------------------------------- tray

bool GtkShell::create_tray(const TraySpec& spec, std::string* error) {
  // The names are tried in order and the first that opens is used. Versioned names come before the
  // bare ones, which are usually present only with development packages.
  for (const char* name : {"libayatana-appindicator3.so.1", "libappindicator3.so.1", "libayatana-appindicator3.so",
                           "libappindicator3.so"}) {
    tray_lib_ = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (tray_lib_) break;
  }
  if (!tray_lib_) {
    if (error) *error = "Failed to load ayatana-appindicator3 or appindicator3 dynamic library";
    return false;
  }
  using NewWithPathFn = void* (*)(const char*, const char*, int, const char*);
  using SetStatusFn = void (*)(void*, int);
  using SetMenuFn = void (*)(void*, GtkMenu*);
  using SetTitleFn = void (*)(void*, const char*);
  // The compiler cannot check these casts, so the function types above must match the library's C
  // interface exactly.
  auto new_with_path = reinterpret_cast<NewWithPathFn>(dlsym(tray_lib_, "app_indicator_new_with_path"));
  auto set_status = reinterpret_cast<SetStatusFn>(dlsym(tray_lib_, "app_indicator_set_status"));
  auto set_menu = reinterpret_cast<SetMenuFn>(dlsym(tray_lib_, "app_indicator_set_menu"));
  auto set_title = reinterpret_cast<SetTitleFn>(dlsym(tray_lib_, "app_indicator_set_title"));
  // The title function may be missing, and the tooltip is then left out; the other three are
  // required.
  if (!new_with_path || !set_status || !set_menu) {
    if (error) *error = "the tray library lacks the functions it needs";
    return false;
  }
  // The indicator takes its icon from a file: write the window icon once.
  const char* runtime = g_get_user_runtime_dir();
  // The process id in the name keeps two running instances from writing to the same folder.
  // finish() removes the folder, and it knows from the stored name that there is one.
  tray_icon_dir_ = std::string(runtime ? runtime : g_get_tmp_dir()) + "/app.vantoria.desktop-tray-" + std::to_string(getpid());
  g_mkdir_with_parents(tray_icon_dir_.c_str(), 0700);
  const auto& icon = config_.context->icon;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                               static_cast<int>(icon.height), static_cast<int>(icon.width * 4),
                                               nullptr, nullptr);
  // The icon is stretched to 64 by 64 whatever its shape, so one that is not square would be
  // distorted.
  GdkPixbuf* small = gdk_pixbuf_scale_simple(pixbuf, 64, 64, GDK_INTERP_BILINEAR);
  // The file name without ".png" must equal the icon name passed to new_with_path, which looks for
  // it in the folder given with it.
  std::string icon_path = tray_icon_dir_ + "/vantoria-tray.png";
  gdk_pixbuf_save(small, icon_path.c_str(), "png", nullptr, nullptr);
  g_object_unref(small);
  g_object_unref(pixbuf);

  // A copy is kept because the menu handler reads on_menu long after this method has returned.
  tray_spec_ = spec;
  tray_menu_ = gtk_menu_new();
  for (const auto& item : tray_spec_.items) {
    GtkWidget* mi = gtk_menu_item_new_with_label(item.text.c_str());
    // The id is duplicated and tied to the menu item, which frees it with g_free when the item
    // goes.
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
  tray_indicator_ = new_with_path(spec.id.c_str(), "vantoria-tray", 0 /* application status */, tray_icon_dir_.c_str());
  if (!tray_indicator_) {
    if (error) *error = "the tray icon could not be created";
    return false;
  }
  // A new indicator starts out passive and stays hidden until its status is set.
  set_status(tray_indicator_, 1 /* active */);
  set_menu(tray_indicator_, GTK_MENU(tray_menu_));
  if (set_title) set_title(tray_indicator_, spec.tooltip.c_str());
  return true;
}

// ---------------------------------------------------------------- single instance

void GtkShell::claim_single_instance() {
  GError* err = nullptr;
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (!bus_) {
    if (err) g_error_free(err);
    return;  // no session bus: run as an independent instance
  }
  std::string name = std::string(config_.context->identifier) + ".SingleInstance";
  std::string path = "/" + name;
  // An object path may hold only letters, digits, underscores and slashes, so dots become slashes
  // and hyphens underscores: "/org.example.my-app.SingleInstance" turns into
  // "/org/example/my_app/SingleInstance". Both instances compute it the same way, so they meet at
  // one path.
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
    // The "&s" texts point into params, which is gone when the posted function runs, so the
    // arguments and the directory are copied into strings first.
    g_variant_get(params, "(as&s)", &iter, &cwd);
    std::vector<std::string> argv;
    const gchar* arg = nullptr;
    while (g_variant_iter_next(iter, "&s", &arg)) argv.emplace_back(arg);
    g_variant_iter_free(iter);
    std::string cwd_text = cwd ? cwd : "";
    // The answer goes out before the hook runs, so the second process can end without waiting for
    // the work it sets off.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    self->post_main([self, argv, cwd_text] {
      if (self->config_.on_second_instance) self->config_.on_second_instance(*self, argv, cwd_text);
    });
  };
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kBusInterfaceXml, nullptr);
  // The object is registered before the name is requested. An instance that finds the name taken
  // can therefore reach its handler straight away.
  bus_object_ = g_dbus_connection_register_object(bus_, path.c_str(), info->interfaces[0], &vtable, this, nullptr, nullptr);
  g_dbus_node_info_unref(info);

  GVariant* reply = g_dbus_connection_call_sync(
      bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", name.c_str(), 4u /* DBUS_NAME_FLAG_DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &err);
  // If the bus does not answer, the program carries on as an independent instance, as it does
  // without a session bus.
  if (!reply) {
    if (err) g_error_free(err);
    return;
  }
  guint32 result = 0;
  g_variant_get(reply, "(u)", &result);
  g_variant_unref(reply);
  // Because the request declines to queue, a name held by another process gives 3, and the code
  // goes on to hand over.
  if (result == 1 || result == 4) return;  // primary owner (or already ours)

  // Another instance runs: hand over our arguments and working directory, then end.
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE("as"));
  for (const auto& a : config_.argv) g_variant_builder_add(&args, "s", a.c_str());
  char* cwd = g_get_current_dir();
  // The wait is limited to 5 seconds and a failure is ignored: this process ends in either case,
  // so an owner that hangs cannot block it for long.
  GVariant* handed = g_dbus_connection_call_sync(bus_, name.c_str(), path.c_str(), "org.SingleInstance.DBus",
                                                 "ExecuteCallback", g_variant_new("(ass)", &args, cwd ? cwd : ""),
                                                 nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  g_free(cwd);
  if (handed) g_variant_unref(handed);
  g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
  std::exit(0);
}

// ---------------------------------------------------------------- run and exit

void GtkShell::run() {
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "error while running Vantoria: failed to initialize GTK\n");
    std::exit(101);
  }
  // This comes before the web context and the setup hook, so a second instance ends without having
  // opened a window.
  claim_single_instance();
  autostart_ = Autostart(config_.argv.empty() ? std::string() : config_.argv[0]);
  setup_web_context();
  // Setup is queued and so runs inside the loop. A request_exit made during setup then has a
  // running loop to leave.
  post_main([this] {
    if (!config_.setup) return;
    if (auto error = config_.setup(*this)) {
      std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n", error->c_str());
      std::exit(101);
    }
  });
  gtk_main();
  finish();
}

void GtkShell::finish() {
  // The name is given up before a restart starts the new process, which would otherwise find it
  // taken, hand its arguments to this ending process and quit.
  if (bus_) {
    std::string name = std::string(config_.context->identifier) + ".SingleInstance";
    GVariant* r = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "ReleaseName", g_variant_new("(s)", name.c_str()),
                                              nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (r) g_variant_unref(r);
    g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
  }
  if (!tray_icon_dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(tray_icon_dir_, ec);
  }
  // _Exit does not flush the standard streams, so text still buffered would be lost without these
  // calls.
  std::fflush(stdout);
  std::fflush(stderr);
  if (exit_status_ == kRestartStatus) {
    // Start this executable again with the same arguments; the old process ends
    // with status 0 whether or not the new one starts.
    std::vector<char*> argv;
    std::string exe = "/proc/self/exe";
    // The link is resolved now, because "/proc/self/exe" would mean a different program once
    // another process opens it. If that fails, argv[0] is used, or the link itself when there are
    // no arguments.
    char* real = realpath(exe.c_str(), nullptr);
    std::string program = real ? real : (config_.argv.empty() ? exe : config_.argv[0]);
    free(real);
    argv.push_back(program.data());
    // Starts at 1 because the resolved program path takes the place of argv[0]. The pointers refer
    // to strings in program and config_, which must not change before the spawn.
    for (size_t i = 1; i < config_.argv.size(); ++i) argv.push_back(config_.argv[i].data());
    argv.push_back(nullptr);
    g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, nullptr);
    std::_Exit(0);
  }
  // Ends without running static destructors or exit handlers, which worker threads still at work
  // could collide with.
  std::_Exit(exit_status_);
}

}  // namespace

void run_shell(ShellConfig config) {
  // The shell is not deleted: run() does not return, and signal handlers and worker jobs hold
  // plain pointers to it until the process ends.
  auto* shell = new GtkShell(std::move(config));
  shell->run();
}

}  // namespace vantoria
