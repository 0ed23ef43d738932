// Minimal WebKitGTK program used as the floor of scripts/bench.
//   vantoria-bench-floor            prints "first-paint <ms since exec>" and keeps running
//   the page's script handler "floor" echoes every message back (round trip floor)
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

static const char* kPage = "<!doctype html><html><head><meta charset='utf-8'></head><body></body></html>";

static double now_ms() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitWebContext* ctx = webkit_web_context_get_default();
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(ctx), "floor");
  webkit_web_context_register_uri_scheme(
      ctx, "floor",
      +[](WebKitURISchemeRequest* request, gpointer) {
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
                     return TRUE;
                   }),
                   nullptr);
  // The same probe as the program's: VANTORIA_BENCH_SCRIPT runs before the page and
  // posts to "kevraBench"; lines go to standard output.
  if (const char* path = g_getenv("VANTORIA_BENCH_SCRIPT")) {
    gchar* source = nullptr;
    if (g_file_get_contents(path, &source, nullptr, nullptr)) {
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
                       double since = start ? now_ms() - g_ascii_strtod(start, nullptr) : 0;
                       char* text = jsc_value_to_string(value);
                       std::printf("bench %.1f %s\n", since, text ? text : "");
                       std::fflush(stdout);
                       g_free(text);
                     }),
                     nullptr);
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  WebKitWebView* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", ucm, nullptr));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(view, "floor://localhost/");
  gtk_main();
  return 0;
}
