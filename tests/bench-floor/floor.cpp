// Minimal WebKitGTK program used as the floors of scripts/bench.
//   an empty page from the custom scheme "floor" (the engine's floor), or, with
//   VANTORIA_FLOOR_ROOT set, the files of that folder, with VANTORIA_FLOOR_PAGE as
//   the page at "/" (a static copy of a screen: its HTML and CSS, no scripts)
//   the page's script handler "floor" echoes every message back (round trip floor)
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

static const char* kPage = "<!doctype html><html><head><meta charset='utf-8'></head><body></body></html>";

// Wall-clock milliseconds since the epoch, as 2 s and 500000000 ns give 2500.0. The realtime clock
// is what makes the result comparable with a start time taken by another process and passed in
// BENCH_EXEC_MS.
static double now_ms() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// Matches the end of the path against each extension, case-sensitively, and falls back to a
// generic binary type. Table order does not matter: "a.woff2" does not end in ".woff", so no entry
// hides another.
static const char* content_type_of(const std::string& path) {
  static const struct {
    const char* ext;
    const char* type;
  } kTypes[] = {{".html", "text/html"},        {".css", "text/css"},        {".js", "text/javascript"},
                {".svg", "image/svg+xml"},     {".png", "image/png"},       {".ico", "image/x-icon"},
                {".woff2", "font/woff2"},      {".woff", "font/woff"},      {".json", "application/json"},
                {".webmanifest", "application/manifest+json"}};
  for (const auto& t : kTypes) {
    const size_t n = std::strlen(t.ext);
    if (path.size() >= n && path.compare(path.size() - n, n, t.ext) == 0) return t.type;
  }
  return "application/octet-stream";
}

// Serves one file of VANTORIA_FLOOR_ROOT ("/" is VANTORIA_FLOOR_PAGE), with the
// content type among the response headers as the program sends it.
static void serve_file(WebKitURISchemeRequest* request, const char* root) {
  const char* page = g_getenv("VANTORIA_FLOOR_PAGE");
  std::string path = webkit_uri_scheme_request_get_path(request);
  std::string file;
  if (path == "/" && page) {
    file = page;
  } else if (path.find("..") == std::string::npos) {
    // A path containing ".." leaves file empty and so ends as "not found". The scheme path starts
    // with a slash, so root needs none at its end. For "/" without a configured page this names
    // the folder itself, which cannot be read as a file and fails the same way.
    file = std::string(root) + path;
  }
  gchar* data = nullptr;
  gsize size = 0;
  if (file.empty() || !g_file_get_contents(file.c_str(), &data, &size, nullptr)) {
    GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  // The page at "/" is typed as HTML whatever the name of the file behind it; other paths go by
  // their extension.
  const char* type = content_type_of(path == "/" ? std::string(".html") : file);
  // The stream takes over data and releases it with g_free, so it must not be freed here as well.
  GInputStream* stream = g_memory_input_stream_new_from_data(data, static_cast<gssize>(size), g_free);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response, type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "floor://localhost");
  // The response takes ownership of headers, which is why only response and stream are released
  // below.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitWebContext* ctx = webkit_web_context_get_default();
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(ctx), "floor");
  webkit_web_context_register_uri_scheme(
      ctx, "floor",
      +[](WebKitURISchemeRequest* request, gpointer) {
        if (const char* root = g_getenv("VANTORIA_FLOOR_ROOT")) {
          serve_file(request, root);
          return;
        }
        // Length -1 means the text ends at its null byte, and there is no free function because
        // kPage is a constant.
        GInputStream* stream = g_memory_input_stream_new_from_data(kPage, -1, nullptr);
        webkit_uri_scheme_request_finish(request, stream, -1, "text/html");
        g_object_unref(stream);
      },
      nullptr, nullptr);
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "floor", nullptr);
  g_signal_connect(ucm, "script-message-with-reply-received::floor",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer) -> gboolean {
                     char* text = jsc_value_to_string(value);
                     JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), text);
                     webkit_script_message_reply_return_value(reply, answer);
                     g_object_unref(answer);
                     g_free(text);
                     // TRUE tells WebKit that the reply is taken care of, here already given
                     // before returning. The answer is the message's string form, so a posted
                     // number 5 comes back as the text "5".
                     return TRUE;
                   }),
                   nullptr);
  // The same probe as the program's: VANTORIA_BENCH_SCRIPT runs before the page and
  // posts to "kevraBench"; lines go to standard output.
  if (const char* path = g_getenv("VANTORIA_BENCH_SCRIPT")) {
    gchar* source = nullptr;
    if (g_file_get_contents(path, &source, nullptr, nullptr)) {
      // A null allow list and block list put no limit on the page addresses the script runs on. If
      // the file can't be read, no script is added but the handler below is still registered.
      WebKitUserScript* us = webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(ucm, us);
      webkit_user_script_unref(us);
      g_free(source);
    }
    webkit_user_content_manager_register_script_message_handler(ucm, "kevraBench");
    g_signal_connect(ucm, "script-message-received::kevraBench",
                     G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
                     JSCValue* value = webkit_javascript_result_get_js_value(result);
                       const char* start = g_getenv("BENCH_EXEC_MS");
                       // Without BENCH_EXEC_MS the time is reported as 0. With a start of 1000000
                       // and a current time of 1000250, the line begins "bench 250.0".
                       double since = start ? now_ms() - g_ascii_strtod(start, nullptr) : 0;
                       char* text = jsc_value_to_string(value);
                       std::printf("bench %.1f %s\n", since, text ? text : "");
                       // Output to a pipe is buffered in blocks, so without the flush a reader
                       // would see the line late.
                       std::fflush(stdout);
                       g_free(text);
                     }),
                     nullptr);
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  // The content manager can only be given when the view is constructed, hence g_object_new with
  // the property.
  WebKitWebView* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", ucm, nullptr));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(view, "floor://localhost/");
  gtk_main();
  return 0;
}
