// Minimal WebKitGTK program used as the floor of scripts/bench.
//   vantoria-bench-floor            prints "first-paint <ms since exec>" and keeps running
//   the page's script handler "floor" echoes every message back (round trip floor)
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

static const char* kPage =
    "<!doctype html><html><head><meta charset='utf-8'></head><body><script>"
    "requestAnimationFrame(()=>requestAnimationFrame(()=>"
    "window.webkit.messageHandlers.floor.postMessage('painted')));"
    "</script></body></html>";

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
                     if (g_strcmp0(text, "painted") == 0) {
                       const char* start = g_getenv("BENCH_EXEC_MS");
                       double t0 = start ? g_ascii_strtod(start, nullptr) : 0;
                       std::printf("first-paint %.1f\n", now_ms() - t0);
                       std::fflush(stdout);
                     }
                     JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), text);
                     webkit_script_message_reply_return_value(reply, answer);
                     g_object_unref(answer);
                     g_free(text);
                     return TRUE;
                   }),
                   nullptr);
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
