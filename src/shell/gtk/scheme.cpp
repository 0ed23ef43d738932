// The application's own scheme (kevra://localhost, served from the asset table)
// and the web context it is registered on, with WebDriver automation.
#include <libsoup/soup.h>

#include <cstdio>
#include <string_view>

#include "shell/assets.h"
#include "shell/gtk/gtk_shell.h"

namespace vantoria::gtkshell {

// Answers page requests for the application's scheme and prepares the default web context they
// come from. setup_web_context registers serve as the scheme's handler, and run() calls it before
// the setup hook is queued, so before that hook can open a window. A request becomes a Job owned
// by a GTask: a pool thread parses the address and fetches the asset, then the task's callback,
// back on the main thread, gives WebKit a response or an error. The pool thread works from a copy
// of the address and makes no WebKit call. With automation on, the context also hands WebDriver
// the main window's view.
void GtkShell::serve(WebKitURISchemeRequest* request) {
  // Decoding runs on the blocking pool so a large asset never freezes the window.
  g_object_ref(request);
  // Filled in turns: the worker writes result and foreign_host, and the callback reads them after
  // g_task_return_boolean has passed the task on, so no lock is needed.
  struct Job {
    GtkShell* shell;
    WebKitURISchemeRequest* request;
    // Copied on the main thread, so the worker need not ask the request for it.
    std::string uri;
    ServeResult result;
    bool foreign_host = false;
  };
  auto* job = new Job{this, request, webkit_uri_scheme_request_get_uri(request), {}, false};
  GTask* task = g_task_new(nullptr, nullptr,
                           +[](GObject*, GAsyncResult* res, gpointer) {
                             auto* j = static_cast<Job*>(g_task_get_task_data(G_TASK(res)));
                             auto* req = j->request;
                             // Both failures reach the page as the same "not found" code and
                             // differ in the message text. A damaged asset is also logged with its
                             // key.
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
                             // g_bytes_new copies the asset, so the stream can still be read after
                             // the Job, and the asset inside it, is deleted.
                             auto* bytes = g_bytes_new(asset.bytes.data(), asset.bytes.size());
                             GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
                             WebKitURISchemeResponse* response =
                                 webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset.bytes.size()));
                             webkit_uri_scheme_response_set_status(response, 200, nullptr);
                             webkit_uri_scheme_response_set_content_type(response, asset.content_type.c_str());
                             // The response takes over these headers, which is why they are not
                             // released below with the stream and the bytes.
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
  // Runs when the task is finally dropped, after the callback has used the Job, and gives back the
  // request reference taken at the top of serve.
  g_task_set_task_data(task, job, [](gpointer p) {
    auto* j = static_cast<Job*>(p);
    g_object_unref(j->request);
    delete j;
  });
  g_task_run_in_thread(task, +[](GTask* t, gpointer, gpointer data, GCancellable*) {
    auto* j = static_cast<Job*>(data);
    // With G_URI_FLAGS_ENCODED the path keeps its percent escapes: "/a%20b" reaches serve_asset as
    // written, not as "/a b". An address that does not parse gives null and is treated as a
    // foreign host.
    GUri* uri = g_uri_parse(j->uri.c_str(), static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_NON_DNS), nullptr);
    const char* host = uri ? g_uri_get_host(uri) : nullptr;
    // The scheme answers for its own host only.
    if (!host || std::string_view(host) != "localhost") {
      j->foreign_host = true;
    } else {
      j->result = serve_asset(*j->shell->config_.context, g_uri_get_path(uri));
    }
    if (uri) g_uri_unref(uri);
    // TRUE carries no meaning, since the outcome is in the Job. Returning it is what schedules the
    // callback on the main loop.
    g_task_return_boolean(t, TRUE);
  });
  // The running task holds its own reference; this drops the one from g_task_new.
  g_object_unref(task);
}

void GtkShell::setup_web_context() {
  // A shared object that WebKit owns, so it is not unreferenced. create_window passes it to each
  // view, which is how the scheme and the settings made here reach the pages.
  web_context_ = webkit_web_context_get_default();
  // The web process's own part of the program: in the build tree it lies beside the program, once installed in
  // the program's library folder (VANTORIA_WEB_EXTENSIONS_FROM_BINDIR, relative to the installed program, so a
  // tree installed or unpacked under any root finds its own). Without it the page runs as well and keeps more
  // memory after busy work.
  if (gchar* exe = g_file_read_link("/proc/self/exe", nullptr)) {
    gchar* dir = g_path_get_dirname(exe);
    // The first folder that exists wins. For a program in /opt/x/bin, /opt/x/bin/web-extensions is
    // tried before the installed location.
    for (const char* relative : {"web-extensions", VANTORIA_WEB_EXTENSIONS_FROM_BINDIR}) {
      gchar* extensions = g_build_filename(dir, relative, nullptr);
      bool found = g_file_test(extensions, G_FILE_TEST_IS_DIR);
      // WebKit reads this when it starts a web process, so it has to be set before the first page
      // loads.
      if (found) webkit_web_context_set_web_extensions_directory(web_context_, extensions);
      g_free(extensions);
      if (found) break;
    }
    g_free(dir);
    g_free(exe);
  }
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  // A secure scheme raises no mixed-content warning inside an https page. A CORS-enabled one can
  // be asked across origins, and the Access-Control-Allow-Origin header set in serve then decides
  // who may read the answer.
  webkit_security_manager_register_uri_scheme_as_secure(security, "kevra");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "kevra");
  webkit_web_context_register_uri_scheme(
      web_context_, "kevra",
      +[](WebKitURISchemeRequest* request, gpointer data) { static_cast<GtkShell*>(data)->serve(request); }, this,
      nullptr);
  if (config_.automation) {
    // WebDriver may drive the program only when it was started for automation.
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    // Fires when a WebDriver client opens a session. The name and version given here are what the
    // client is told about the program.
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
                       // The session asks for a view to drive and gets the existing one of "main"
                       // instead of a new window. The answer is null while that window is missing
                       // or closing. create_window marks its views as controlled by automation
                       // under the same config flag.
                       g_signal_connect(session, "create-web-view",
                                        G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                                          auto* s = static_cast<GtkShell*>(d);
                                          auto* main = s->find_window("main");
                                          return main ? static_cast<GtkWindowHandle*>(main)->view : nullptr;
                                        }),
                                        self);
                     }),
                     this);
  }
}

}  // namespace vantoria::gtkshell
