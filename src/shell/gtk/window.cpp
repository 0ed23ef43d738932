// Windows and their web views, and the entry of the page bridge.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <atomic>
#include <cstdio>

#include "shell/assets.h"
#include "shell/grants.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/plugins.h"
#include "shell/url.h"

namespace vantoria::gtkshell {
namespace {

// Settles one bridge call through WebKit's script-message reply, exactly once,
// on the main thread.
class ReplyResponder final : public Responder, public std::enable_shared_from_this<ReplyResponder> {
 public:
  // Takes its own references because a command may answer long after the signal handler that
  // delivered the call has returned.
  ReplyResponder(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  // reply_ is still set here only if the call was not answered. A queued answer holds a shared
  // pointer to this object until it has run.
  ~ReplyResponder() override {
    if (reply_) {
      // Never leave a page promise hanging.
      settle_now(false, Json("the call was dropped without an answer"));
    }
    g_object_unref(context_);
  }
  void resolve(const Json& value) override { settle(true, value); }
  void reject(const Json& value) override { settle(false, value); }

 private:
  // The first answer wins: exchange returns the earlier value, so a reject after a resolve sees
  // true and returns. A call from another thread is moved to the main thread, where the WebKit
  // objects are used.
  void settle(bool ok, const Json& value) {
    if (settled_.exchange(true)) return;
    if (g_main_context_is_owner(g_main_context_default())) {
      settle_now(ok, value);
      return;
    }
    // The closure copies the value as well, since the caller's reference may be gone by the time
    // the main loop gets to it.
    auto self = shared_from_this();
    auto* data = new std::function<void()>([self, ok, value] { self->settle_now(ok, value); });
    g_idle_add_full(G_PRIORITY_DEFAULT, [](gpointer p) -> gboolean {
      (*static_cast<std::function<void()>*>(p))();
      return G_SOURCE_REMOVE;
    }, data, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
  }
  // A rejection also travels as an ordinary return value, with the ok flag packed into the text by
  // bridge_reply. Clearing reply_ turns a second call into a no-op and tells the destructor that
  // the page has its answer.
  void settle_now(bool ok, const Json& value) {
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
  // Decides between threads which answer counts; reply_ cannot serve for that, as it is cleared
  // later, on the main thread.
  std::atomic<bool> settled_{false};
};

// Scroll areas inside the page are scrolled and drawn with the page, not each in
// a layer of its own. A layer of its own tiles its whole scrolled content and
// keeps the tiles it drew for a while; the message list of a busy channel moves
// every frame, so its layer went through fresh tiles as fast as messages came
// and held about 90 MB more than drawing it with the page does.
void scroll_overflow_on_page(WebKitSettings* settings) {
  // Looked up by identifier because the setting has no property of its own here. An engine that
  // does not list it is left unchanged.
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); i++) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (g_strcmp0(webkit_feature_get_identifier(feature), "AsyncOverflowScrolling") == 0)
      webkit_settings_set_feature_enabled(settings, feature, FALSE);
  }
  webkit_feature_list_unref(features);
}

// The change waits until the first page is up: made before its first frame
// (with the view, or when the page has loaded) it put that frame about 20 ms
// later; a scroll area takes it up at its next layout.
constexpr guint kScrollOnPageDelayMs = 2000;

// Waits for the first finished load, then removes itself so that later navigations do not start
// further timers.
void scroll_overflow_on_page_when_up(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  // Matches on function and data together, so the null here has to equal the data passed when
  // create_window connects the signal.
  g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(&scroll_overflow_on_page_when_up), nullptr);
  g_timeout_add_full(
      G_PRIORITY_DEFAULT_IDLE, kScrollOnPageDelayMs,
      +[](gpointer data) -> gboolean {
        // the window may have closed meanwhile
        if (WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(data)))
          scroll_overflow_on_page(settings);
        // One run is enough. Removing the source also drops the view reference that kept the
        // pointer valid during the delay.
        return G_SOURCE_REMOVE;
      },
      g_object_ref(view), g_object_unref);
}

// alert, confirm and prompt of a page, in a dialog of the program's own: titled
// as the window that asked (the engine's own dialog is drawn inside the view and
// titled with the page's address), modal to that window. The page waits until
// the dialog is answered; closing it, or its window going, answers Cancel.
struct ScriptDialogState {
  // An owned reference, given back in the "destroy" handler.
  WebKitScriptDialog* request;
  GtkWidget* entry;  // prompt only
};

// Drawn in the default theme's colours, not the toolkit's light ones, over the dark page.
constexpr char kScriptDialogCss[] =
    ".vantoria-script-dialog { background-color: #271748; color: #f2f3f5; }"
    ".vantoria-script-dialog label { color: #f2f3f5; }"
    ".vantoria-script-dialog entry { background-color: #1e1133; color: #f2f3f5; border-color: #4a3578; }"
    ".vantoria-script-dialog button { background-image: none; background-color: #44306e; color: #f2f3f5;"
    " border-color: #4a3578; box-shadow: none; text-shadow: none; }"
    ".vantoria-script-dialog button:hover { background-color: #4a3578; }"
    ".vantoria-script-dialog button.suggested-action { background-color: #9b77ff; border-color: #9b77ff; }";

// Returns before the user has answered. The reference taken on the request keeps it open, and
// webkit_script_dialog_close in the "destroy" handler lets the page's script go on. The buttons,
// the close control and the loss of the parent all end in "destroy", so the page is released in
// each case.
void show_script_dialog(GtkWindow* parent, WebKitScriptDialog* request) {
  // Made once, at the first dialog, and kept for the whole run. It applies to the entire screen,
  // but its selectors all start with a class that only these dialogs carry.
  static GtkCssProvider* css = [] {
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, kScriptDialogCss, -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(provider),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    return provider;
  }();
  (void)css;
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(request);
  const char* title = gtk_window_get_title(parent);
  GtkWidget* dialog = gtk_dialog_new();
  gtk_window_set_title(GTK_WINDOW(dialog), title ? title : "");
  gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER_ON_PARENT);
  gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
  // An alert has nothing to refuse and gets the OK button alone.
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT) gtk_dialog_add_button(GTK_DIALOG(dialog), "_Cancel", GTK_RESPONSE_CANCEL);
  GtkWidget* ok = gtk_dialog_add_button(GTK_DIALOG(dialog), "_OK", GTK_RESPONSE_OK);
  gtk_style_context_add_class(gtk_widget_get_style_context(ok), "suggested-action");
  gtk_style_context_add_class(gtk_widget_get_style_context(dialog), "vantoria-script-dialog");
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);

  GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
  gtk_container_set_border_width(GTK_CONTAINER(content), 12);
  gtk_box_set_spacing(GTK_BOX(content), 12);
  GtkWidget* message = gtk_label_new(webkit_script_dialog_get_message(request));
  gtk_label_set_line_wrap(GTK_LABEL(message), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(message), 60);
  gtk_label_set_selectable(GTK_LABEL(message), TRUE);
  gtk_label_set_xalign(GTK_LABEL(message), 0);
  gtk_box_pack_start(GTK_BOX(content), message, FALSE, FALSE, 0);
  GtkWidget* entry = nullptr;
  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
    entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(entry), webkit_script_dialog_prompt_get_default_text(request));
    // Enter in the field triggers the default response, which is OK.
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    gtk_box_pack_start(GTK_BOX(content), entry, FALSE, FALSE, 0);
  }

  // Shared by the two handlers below. "response" only reads it, and "destroy" frees it.
  auto* state = new ScriptDialogState{webkit_script_dialog_ref(request), entry};
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                     auto* st = static_cast<ScriptDialogState*>(data);
                     // Closing the dialog from its title bar arrives as a different response code
                     // and so counts as Cancel.
                     const bool ok = response == GTK_RESPONSE_OK;
                     const auto kind = webkit_script_dialog_get_dialog_type(st->request);
                     if (kind == WEBKIT_SCRIPT_DIALOG_CONFIRM) webkit_script_dialog_confirm_set_confirmed(st->request, ok);
                     // a prompt left with Cancel answers null: no text is set
                     if (kind == WEBKIT_SCRIPT_DIALOG_PROMPT && ok)
                       webkit_script_dialog_prompt_set_text(st->request, gtk_entry_get_text(GTK_ENTRY(st->entry)));
                     // Runs the "destroy" handler at once, which deletes st, so st must not be
                     // used after this line.
                     gtk_widget_destroy(GTK_WIDGET(d));
                   }),
                   state);
  // Also reached without a response, when the parent window takes the dialog with it. No answer
  // has been set then, and the page gets the result of a cancelled dialog.
  g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* st = static_cast<ScriptDialogState*>(data);
                     webkit_script_dialog_close(st->request);
                     webkit_script_dialog_unref(st->request);
                     delete st;
                   }),
                   state);
  gtk_widget_show_all(dialog);
  // The message label is selectable and could take the focus itself, so the field asks for it once
  // the dialog is shown.
  if (entry) gtk_widget_grab_focus(entry);
  gtk_window_present(GTK_WINDOW(dialog));
}

#ifdef VANTORIA_BENCH_PROBE
// scripts/bench only: VANTORIA_BENCH_SCRIPT names a script that the main window
// runs before the page; what it posts to the "kevraBench" handler is printed on
// standard output with the milliseconds since BENCH_EXEC_MS.
void add_bench_probe(WebKitUserContentManager* ucm) {
  // Does nothing when the variable is unset or the file cannot be read.
  const char* path = g_getenv("VANTORIA_BENCH_SCRIPT");
  if (!path) return;
  gchar* source = nullptr;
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
                     // The clock counts microseconds: 5000250000 divided by 1000 is 5000250, and
                     // with a start of 5000000 the line reads 250.0. Without a start time it reads
                     // 0.0.
                     double since = start ? now / 1000.0 - g_ascii_strtod(start, nullptr) : 0;
                     char* text = jsc_value_to_string(value);
                     std::printf("bench %.1f %s\n", since, text ? text : "");
                     std::fflush(stdout);
                     g_free(text);
                   }),
                   nullptr);
}
#endif

}  // namespace

// Wraps the context's pixels without copying them and without a free function, so they must stay
// readable as long as the pixbuf is used. A row is width * 4 bytes, so 4096 for an icon 1024
// pixels wide.
GdkPixbuf* icon_pixbuf(const Context& context) {
  const auto& icon = context.icon;
  return gdk_pixbuf_new_from_data(icon.rgba, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                  static_cast<int>(icon.height), static_cast<int>(icon.width * 4), nullptr, nullptr);
}

// Called on the thread that run() starts. The scaled pixbufs own their pixels, so the art can be
// released as soon as its wrapper is gone.
std::vector<GdkPixbuf*> scale_window_icons(const Context& context) {
  GdkPixbuf* art = icon_pixbuf(context);
  std::vector<GdkPixbuf*> icons;
  for (int size : kWindowIconSizes) icons.push_back(gdk_pixbuf_scale_simple(art, size, size, GDK_INTERP_BILINEAR));
  g_object_unref(art);
  release_icon_art(context);
  return icons;
}

// The size is worked out in size_t, four bytes a pixel: 1024 * 1024 * 4 is 4194304 bytes.
void release_icon_art(const Context& context) {
  release_read_only(context.icon.rgba, std::size_t{context.icon.width} * context.icon.height * 4);
}

// The future is valid until get() has been called, so the first caller waits for the scaling
// thread and stores the result; later callers receive the stored list. The shell keeps the
// references, and callers must not release them.
const std::vector<GdkPixbuf*>& GtkShell::window_icons() {
  if (icons_scaling_.valid()) icons_ = icons_scaling_.get();
  return icons_;
}

// The flag is set at once so that is_fullscreen agrees with the request. The "window-state-event"
// handler later overwrites it with what the window manager actually did.
std::expected<void, std::string> GtkWindowHandle::set_fullscreen(bool on) {
  if (!window) return std::unexpected("window is gone");
  if (on)
    gtk_window_fullscreen(GTK_WINDOW(window));
  else
    gtk_window_unfullscreen(GTK_WINDOW(window));
  fullscreen = on;
  return {};
}

// Empty once the view is gone or while it has no address. on_bridge_message relies on this value
// to decide whether a page may call.
std::string GtkWindowHandle::current_url() const {
  const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
  return uri ? uri : "";
}

// Sends the script off without a callback, so neither its result nor an error comes back. Once the
// window is destroyed the call does nothing.
void GtkWindowHandle::eval(const std::string& script) {
  if (view) webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// The handle learns of the end in window_destroyed, which sets closing and clears view. Until then
// a repeated call asks the page again.
void GtkWindowHandle::close() {
  if (closing || !view) return;
  // Closing through the web view runs the page's before-unload handling first;
  // the web view then emits "close" unless the page keeps the window open.
  webkit_web_view_try_close(view);
}

// Builds the view, then the window around it, connects the handlers and starts the load last. The
// handlers receive the raw handle, which stays valid because the shell keeps it in windows_ and,
// after the window is destroyed, in graveyard_.
std::expected<Window*, std::string> GtkShell::create_window(const WindowSpec& spec) {
  if (find_window(spec.label)) return std::unexpected("a window with the label \"" + spec.label + "\" already exists");
  auto handle = std::make_unique<GtkWindowHandle>();
  auto* w = handle.get();
  w->shell = this;
  w->spec = spec;
  // Ids count upwards and are not reused, so a new window under an old label does not inherit the
  // listeners of the earlier one.
  w->view_id = next_view_id_++;

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  // WebKit runs scripts in the order they were added, so the program's own come before the
  // window's init scripts. The invoke key is passed into the first of them.
  std::vector<std::string> scripts = {kevra_page_script(key_), autostart_page_script(), opener_page_script()};
  scripts.insert(scripts.end(), spec.init_scripts.begin(), spec.init_scripts.end());
  for (const auto& s : scripts) {
    WebKitUserScript* us = webkit_user_script_new(s.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, us);
    webkit_user_script_unref(us);
  }
  // Pages reach this as window.webkit.messageHandlers.kevra, whose postMessage returns a promise.
  // The name has to match the detail after "::" in the signal connected below.
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "kevra", nullptr);
#ifdef VANTORIA_BENCH_PROBE
  if (spec.label == "main") add_bench_probe(ucm);
#endif
  g_signal_connect(ucm, "script-message-with-reply-received::kevra",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer data) -> gboolean {
                     auto* win = static_cast<GtkWindowHandle*>(data);
                     win->shell->on_bridge_message(win, value, reply);
                     // TRUE tells WebKit that the reply is taken care of, either already or later
                     // through the responder's reference.
                     return TRUE;
                   }),
                   w);

  WebKitSettings* settings = webkit_settings_new();
  g_object_set(settings, "enable-media-stream", TRUE, "enable-webrtc", TRUE, "enable-mediasource", TRUE,
               "enable-encrypted-media", FALSE, "javascript-can-open-windows-automatically", FALSE,
               "enable-developer-extras", config_.automation ? TRUE : FALSE,
               // only when asked do the engine's mock microphone and camera stand in for the real devices
               "enable-mock-capture-devices", config_.mock_capture_devices ? TRUE : FALSE, nullptr);
  // The application's own pages play voice and call audio the moment it arrives, as a desktop voice program
  // does, also when a call or a stored voice channel starts without a click; remote pages keep the engine's rule.
  const bool app_page = spec.label == "main" || spec.label == "screenshare-wizard";
  WebKitWebsitePolicies* policies =
      webkit_website_policies_new_with_policies("autoplay", app_page ? WEBKIT_AUTOPLAY_ALLOW : WEBKIT_AUTOPLAY_ALLOW_WITHOUT_SOUND, nullptr);
  // The context, the content manager and the policies can be given only while the view is being
  // constructed, hence g_object_new with properties instead of setters.
  w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager", ucm,
                                         "settings", settings, "website-policies", policies,
                                         "is-controlled-by-automation", config_.automation ? TRUE : FALSE, nullptr));
  // The view holds its own references by now, so these three drop the local ones.
  g_object_unref(policies);
  g_object_unref(settings);
  g_object_unref(ucm);

  g_signal_connect(w->view, "script-dialog",
                   G_CALLBACK(+[](WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) -> gboolean {
                     // WebKit's own leave-page prompt never shows: the page shows its own dialog.
                     if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
                       // FALSE means stay. A page that objects to being left cancels the close or
                       // the navigation, and the window remains until it is closed again.
                       webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
                       return TRUE;
                     }
                     auto* win = static_cast<GtkWindowHandle*>(data);
                     // With no window to attach a dialog to, WebKit's own handling takes over.
                     if (!win->window) return FALSE;
                     show_script_dialog(GTK_WINDOW(win->window), dialog);
                     return TRUE;
                   }),
                   w);
  g_signal_connect(w->view, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer data) -> gboolean {
                     auto* win = static_cast<GtkWindowHandle*>(data);
                     if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
                       // Links and scripts that ask for a new window are refused without
                       // consulting the navigation filter.
                       webkit_policy_decision_ignore(decision);
                       return TRUE;
                     }
                     if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION || !win->spec.navigation_filter)
                       return FALSE;
                     auto* action =
                         webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                     const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                     // The filter answers false to block. An address it accepts falls through to
                     // FALSE below, which leaves the decision to WebKit's default.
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
                     if (!win->decider) return FALSE;
                     // Stays "other" for a request that is neither of the two types tested below,
                     // so the decider still hears of it.
                     PermissionKind kind = PermissionKind::other;
                     if (G_TYPE_CHECK_INSTANCE_TYPE(request, webkit_user_media_permission_request_get_type()))
                       kind = PermissionKind::user_media;
                     else if (G_TYPE_CHECK_INSTANCE_TYPE(request, webkit_device_info_permission_request_get_type()))
                       kind = PermissionKind::device_info;
                     const char* uri = webkit_web_view_get_uri(view);
                     // The answer has three forms: true allows, false denies, and an empty
                     // optional leaves the request to WebKit's default handling.
                     auto decision = win->decider(kind, uri ? uri : "");
                     if (!decision) return FALSE;
                     if (*decision)
                       webkit_permission_request_allow(request);
                     else
                       webkit_permission_request_deny(request);
                     return TRUE;
                   }),
                   w);
  g_signal_connect(w->view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
                     auto* win = static_cast<GtkWindowHandle*>(data);
                     // An end that the program itself asked for, or one during closing, needs no
                     // reload.
                     if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || win->closing) return;
                     const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "ran out of memory" : "ended";
                     // The monotonic clock gives microseconds and is passed on in milliseconds. It
                     // does not jump when the system time is changed, so the intervals between
                     // deaths stay true.
                     if (!win->reloads.after_death(g_get_monotonic_time() / 1000)) {
                       g_printerr("vantoria: the page of window \"%s\" %s again; not loading it a fourth time within a minute\n",
                                  win->spec.label.c_str(), why);
                       return;
                     }
                     g_printerr("vantoria: the page of window \"%s\" %s; loading it again\n", win->spec.label.c_str(), why);
                     webkit_web_view_reload(view);
                   }),
                   w);
  // Emitted after try_close once the page has agreed. Destroying the window then leads to
  // window_destroyed, which clears the pointer tested here.
  g_signal_connect(w->view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                     auto* win = static_cast<GtkWindowHandle*>(data);
                     if (win->window) gtk_widget_destroy(win->window);
                   }),
                   w);

  w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(w->window), spec.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(w->window), spec.width, spec.height);
  gtk_window_set_resizable(GTK_WINDOW(w->window), spec.resizable);
  if (spec.min_size) {
    // Of this structure only the minimum size is read, as GDK_HINT_MIN_SIZE says; the zeroed rest
    // has no effect.
    GdkGeometry geometry{};
    geometry.min_width = spec.min_size->first;
    geometry.min_height = spec.min_size->second;
    gtk_window_set_geometry_hints(GTK_WINDOW(w->window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  if (spec.center) gtk_window_set_position(GTK_WINDOW(w->window), GTK_WIN_POS_CENTER);
  // The first window waits here if the icons are still being scaled. Only the list is freed
  // afterwards, because the pixbufs belong to icons_.
  GList* icons = nullptr;
  for (GdkPixbuf* icon : window_icons()) icons = g_list_append(icons, icon);
  gtk_window_set_icon_list(GTK_WINDOW(w->window), icons);
  g_list_free(icons);
  // The window takes over the view's floating reference, so destroying the window takes the view
  // along.
  gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
  if (spec.background) {
    // The view and the window behind it get the same colour, so neither shows a different one
    // before the page paints. For 30, 17 and 51 the rule holds #1e1133 and is 37 characters long,
    // which fits the buffer.
    const auto& [r, g, b] = *spec.background;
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
  g_signal_connect(w->view, "load-changed", G_CALLBACK(scroll_overflow_on_page_when_up), nullptr);
  if (spec.on_page_load) {
    g_signal_connect(w->view, "load-changed", G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
                       auto* win = static_cast<GtkWindowHandle*>(data);
                       // The load stages between start and finish are not reported.
                       if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_FINISHED) return;
                       const char* uri = webkit_web_view_get_uri(view);
                       win->spec.on_page_load(event == WEBKIT_LOAD_STARTED ? "Started" : "Finished", uri ? uri : "");
                     }),
                     w);
  }
  // Both paths return TRUE, because FALSE would let GTK destroy the window at once. A missing
  // callback counts as consent, and close() then lets the page have its say.
  g_signal_connect(w->window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     auto* win = static_cast<GtkWindowHandle*>(data);
                     if (win->spec.on_close_requested && !win->spec.on_close_requested()) return TRUE;
                     win->close();
                     return TRUE;
                   }),
                   w);
  // Follows changes made outside set_fullscreen too, such as a window manager's shortcut. FALSE
  // lets other handlers see the event.
  g_signal_connect(w->window, "window-state-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* e, gpointer data) -> gboolean {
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

  std::string url = resolve_window_url(spec.url);
  // Kept so that on_bridge_message can recognise this exact document by its address.
  if (url.rfind("data:", 0) == 0) w->builtin_url = url;
  gtk_widget_show_all(w->window);
  if (spec.focus) gtk_window_present(GTK_WINDOW(w->window));
  // Loading goes on from the main loop, so the handle is in windows_ before the page's first call
  // arrives.
  webkit_web_view_load_uri(w->view, url.c_str());
  windows_[spec.label] = std::move(handle);
  return w;
}

// Runs inside the window's "destroy" signal. The pointers are cleared first, so calls such as eval
// or current_url on a handle someone still holds find nothing to act on.
void GtkShell::window_destroyed(GtkWindowHandle* w) {
  w->closing = true;
  listeners_.forget_webview(w->view_id);
  w->view = nullptr;
  w->window = nullptr;
  auto it = windows_.find(w->spec.label);
  // The pointer is compared as well as the label, so that another window registered under the same
  // label is not removed.
  if (it != windows_.end() && it->second.get() == w) {
    // The handle is kept, not freed, because this code and the signal handlers above are still
    // using it, and callers may hold the Window pointer they got from create_window.
    graveyard_.push_back(std::move(it->second));
    windows_.erase(it);
  }
  // Called after the entry is erased, so the callback can open a window under the same label. The
  // emptiness test comes later and takes such a window into account.
  if (w->spec.on_destroyed) w->spec.on_destroyed();
  // The application ends with status 0 once its last window is gone.
  if (windows_.empty()) request_exit(0);
}

// ---------------------------------------------------------------- bridge

void GtkShell::on_bridge_message(GtkWindowHandle* w, JSCValue* value, WebKitScriptMessageReply* reply) {
  // Created before any check, so each return below leaves the page with an answer; if nothing else
  // gives one, the destructor does.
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
  // A window without a built document has an empty builtin_url, and the first test keeps an empty
  // address from matching it.
  CallOrigin origin{w->spec.label, is_own_origin_url(uri), !w->builtin_url.empty() && uri == w->builtin_url};
  if (message->key != key_ || !(origin.own_origin || origin.builtin_page)) {
    responder->reject(Json("this page may not call the application"));
    return;
  }
  // The payload is moved out of the message, so from here on it must be read from the call. The
  // shared responder lets a command answer after this function has returned.
  PageCall call{message->command, std::move(message->payload), message->bytes_payload, w->spec.label, responder};
  // rfind from position 0 tests the beginning alone: "plugin:x" matches and "myplugin:x" does not.
  // These calls may also come from a built document, which is why origin is passed along.
  if (call.command.rfind("plugin:", 0) == 0) {
    handle_plugin_call(*this, *config_.context, listeners_, w->view_id, call, origin);
    return;
  }
  // Program commands answer pages of the application's own origin only, never a built document.
  if (!origin.own_origin) {
    responder->reject(Json("this page may not call the application"));
    return;
  }
  // A false result means that no command has this name. After a true one the answer is left to the
  // command, now or later.
  if (!config_.dispatch || !config_.dispatch(*this, call)) {
    responder->reject(Json(command_not_found_text(call.command)));
  }
}

}  // namespace vantoria::gtkshell
