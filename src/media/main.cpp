// vantoria-media: the program's media service. Prints "listening <port> <secret>" once it serves.
#include <glib-unix.h>
#include <gst/gst.h>
#include <sys/prctl.h>
#include <sys/random.h>

#include <csignal>
#include <cstdio>
#include <cstring>

#include "media/service.h"
#include "media/speakers.h"

namespace {

// The first DTLS element a process makes generates the process's certificate, an RSA key that takes 0.1-0.5 s;
// the elements the first call needs load their plugins. Done here as the service starts, while the page is still
// opening the microphone and its room's signalling, instead of inside the first call's negotiation.
gpointer warm_up(gpointer) {
  for (const char* factory : {"dtlsdec", "webrtcbin", "opusenc", "opusdec", "rtpopusdepay"}) {
    if (GstElement* e = gst_element_factory_make(factory, nullptr)) gst_object_unref(gst_object_ref_sink(e));
  }
  // and whether received sound plays here is asked of the audio server once
  vantoria::media::Speakers::reachable();
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  gst_init(&argc, &argv);
  gchar* origin = nullptr;
  gboolean loopback_only = FALSE;
  gint idle_exit = 0;
  GOptionEntry entries[] = {
      {"origin", 0, 0, G_OPTION_ARG_STRING, &origin, "The only page origin allowed to connect", "ORIGIN"},
      {"ice-loopback-only", 0, 0, G_OPTION_ARG_NONE, &loopback_only, "Gather ICE candidates on 127.0.0.1 only",
       nullptr},
      {"idle-exit", 0, 0, G_OPTION_ARG_INT, &idle_exit,
       "End after this many seconds without a peer connection (0: never)", "SECONDS"},
      {}};
  GOptionContext* options = g_option_context_new("- the program's media service");
  g_option_context_add_main_entries(options, entries, nullptr);
  GError* error = nullptr;
  if (!g_option_context_parse(options, &argc, &argv, &error) || !origin || !*origin) {
    std::fprintf(stderr, "vantoria-media: %s\n", error ? error->message : "--origin is required");
    return 2;
  }
  g_option_context_free(options);

  vantoria::media::ServiceOptions service_options;
  service_options.origin = origin;
  service_options.loopback_only = loopback_only;
  std::size_t filled = 0;
  while (filled < service_options.secret.size()) {
    ssize_t n = getrandom(service_options.secret.data() + filled, service_options.secret.size() - filled, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::fprintf(stderr, "vantoria-media: no random bytes: %s\n", std::strerror(errno));
      return 1;
    }
    filled += static_cast<std::size_t>(n);
  }

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  auto service = vantoria::media::Service::start(service_options);
  if (!service) {
    std::fprintf(stderr, "vantoria-media: %s\n", service.error().c_str());
    return 1;
  }
  for (int sig : {SIGTERM, SIGINT}) {
    g_unix_signal_add(sig, [](gpointer l) -> gboolean {
      g_main_loop_quit(static_cast<GMainLoop*>(l));
      return G_SOURCE_REMOVE;
    }, loop);
  }
  // Idle: no peer connection for `idle_exit` seconds in a row. The program starts a new service for the next one.
  struct Idle {
    GMainLoop* loop;
    vantoria::media::Service* service;
    gint limit;
    gint seconds = 0;
  } idle{loop, service->get(), idle_exit};
  if (idle_exit > 0) {
    g_timeout_add_seconds(1, [](gpointer data) -> gboolean {
      auto* state = static_cast<Idle*>(data);
      state->seconds = state->service->open_sessions() == 0 ? state->seconds + 1 : 0;
      if (state->seconds < state->limit) return G_SOURCE_CONTINUE;
      g_main_loop_quit(state->loop);
      return G_SOURCE_REMOVE;
    }, &idle);
  }
  std::printf("listening %u %s\n", (*service)->port(), (*service)->secret_hex().c_str());
  std::fflush(stdout);
  GThread* warming = g_thread_new("warm-up", warm_up, nullptr);
  g_main_loop_run(loop);
  service->reset();
  g_thread_join(warming);
  g_main_loop_unref(loop);
  g_free(origin);
  return 0;
}
