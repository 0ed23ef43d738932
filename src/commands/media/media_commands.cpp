#include "commands/media/media_commands.h"

#include <glib-unix.h>
#include <glib.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <memory>

#include "capture/native_process.h"
#include "core/app_state.h"
#include "core/args.h"
#include "shell/url.h"

namespace vantoria {
namespace {

constexpr unsigned k_start_timeout_ms = 5000;
// The service ends itself after this long without a peer connection; the next one starts it again.
constexpr const char* k_idle_exit = "--idle-exit=10";
constexpr std::size_t k_max_line = 256;

#ifndef VANTORIA_MEDIA_FROM_BINDIR
#define VANTORIA_MEDIA_FROM_BINDIR "../lib/vantoria-kevra"
#endif

// The service's program: beside this program's executable (a build tree), else in the program's library folder
// relative to it (an installed tree). VANTORIA_MEDIA_SERVICE names another one (the native tests, whose
// executables live elsewhere).
std::string service_program() {
  if (const char* forced = std::getenv("VANTORIA_MEDIA_SERVICE"); forced && *forced) return forced;
  std::string path;
  if (gchar* exe = g_file_read_link("/proc/self/exe", nullptr)) {
    gchar* dir = g_path_get_dirname(exe);
    for (const char* relative : {".", VANTORIA_MEDIA_FROM_BINDIR}) {
      gchar* joined = g_build_filename(dir, relative, "vantoria-media", nullptr);
      const bool found = g_file_test(joined, G_FILE_TEST_IS_EXECUTABLE);
      if (found || path.empty()) path = joined;
      g_free(joined);
      if (found) break;
    }
    g_free(dir);
    g_free(exe);
  }
  return path;
}

// scheme://host[:port] of an absolute address, or nothing.
std::optional<std::string> origin_of(const std::string& url) {
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return std::nullopt;
  std::optional<std::string> origin;
  if (g_uri_get_host(uri)) {
    origin = std::string(g_uri_get_scheme(uri)) + "://" + g_uri_get_host(uri);
    if (g_uri_get_port(uri) > 0) *origin += ":" + std::to_string(g_uri_get_port(uri));
  }
  g_uri_unref(uri);
  return origin;
}

bool is_running(NativeProcess& process) {
  std::lock_guard<std::mutex> lock(process.mutex);
  if (process.child.exit_status) return false;
  int status = 0;
  if (waitpid(process.child.pid, &status, WNOHANG) == process.child.pid) {
    process.child.exit_status = status;
    return false;
  }
  return true;
}

std::atomic<bool> g_engine_capture{false};

Json endpoint_reply(const MediaServiceRecord& record) {
  return Json{{"ok", true}, {"url", record.url}, {"secret", record.secret}, {"microphone", !g_engine_capture.load()}};
}

Json unavailable(const std::string& message) {
  return Json{{"ok", false}, {"reason", "unavailable"}, {"message", message}};
}

// Reads the child's first line from its standard output, on the main loop, for at most 5 s.
struct Start {
  std::weak_ptr<AppState> state;
  std::shared_ptr<NativeProcess> process;
  std::string line;
  guint watch = 0;
  guint timer = 0;
  bool done = false;

  void finish(std::optional<MediaEndpoint> endpoint, const std::string& failure) {
    if (done) return;
    done = true;
    if (watch) g_source_remove(watch);
    if (timer) g_source_remove(timer);
    watch = timer = 0;
    auto app = state.lock();
    if (!app) return;
    MediaServiceRecord& record = app->media_service;
    std::vector<std::function<void(const Json&)>> waiting;
    Json reply;
    std::shared_ptr<NativeProcess> failed;
    {
      std::lock_guard<std::mutex> lock(record.mutex);
      waiting = std::move(record.waiting);
      record.waiting.clear();
      record.starting = false;
      if (endpoint && record.process == process) {
        record.url = "ws://127.0.0.1:" + std::to_string(endpoint->port) + "/pc";
        record.secret = endpoint->secret;
        reply = endpoint_reply(record);
      } else {
        if (record.process == process) record.process = nullptr;
        failed = process;
        reply = unavailable(endpoint ? "the media service was stopped while it started" : failure);
      }
    }
    if (failed) kill_native_process(std::move(failed));
    {
      // Nothing more is read: the service writes one line only.
      std::lock_guard<std::mutex> lock(process->mutex);
      if (process->child.stdout_fd >= 0) {
        close(process->child.stdout_fd);
        process->child.stdout_fd = -1;
      }
    }
    for (auto& settle : waiting) settle(reply);
  }
};

gboolean on_output(gint fd, GIOCondition, gpointer data) {
  auto* start = static_cast<Start*>(data);
  char buffer[128];
  ssize_t n = read(fd, buffer, sizeof buffer);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return G_SOURCE_CONTINUE;
  if (n <= 0) {
    start->watch = 0;
    start->finish(std::nullopt, "the media service ended before it listened");
    return G_SOURCE_REMOVE;
  }
  start->line.append(buffer, static_cast<std::size_t>(n));
  auto newline = start->line.find('\n');
  if (newline == std::string::npos && start->line.size() < k_max_line) return G_SOURCE_CONTINUE;
  start->watch = 0;
  auto endpoint = newline == std::string::npos ? std::nullopt
                                               : parse_media_listening_line(std::string_view(start->line).substr(0, newline));
  start->finish(endpoint, "the media service did not say where it listens");
  return G_SOURCE_REMOVE;
}

// In the child before it runs the service: it gets SIGTERM when the program's main thread ends, so it never
// outlives the program (and ends at once when the program is already gone).
void child_setup(gpointer parent) {
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != static_cast<pid_t>(GPOINTER_TO_INT(parent))) _exit(1);
}

// Reaps the service as soon as it ends (it ends itself when idle), so that no finished child lingers until the
// next peer connection. Watches a copy of the process descriptor: the record's own may be closed first.
void watch_for_end(const std::shared_ptr<NativeProcess>& process) {
  int fd = -1;
  {
    std::lock_guard<std::mutex> lock(process->mutex);
    if (process->child.pidfd >= 0) fd = fcntl(process->child.pidfd, F_DUPFD_CLOEXEC, 0);
  }
  if (fd < 0) return;
  struct Reaper {
    std::weak_ptr<NativeProcess> process;
    int fd;
  };
  g_unix_fd_add_full(
      G_PRIORITY_DEFAULT, fd, G_IO_IN,
      [](gint, GIOCondition, gpointer data) -> gboolean {
        if (auto process = static_cast<Reaper*>(data)->process.lock()) is_running(*process);
        return G_SOURCE_REMOVE;
      },
      new Reaper{process, fd},
      [](gpointer data) {
        auto* reaper = static_cast<Reaper*>(data);
        close(reaper->fd);
        delete reaper;
      });
}

// Spawns the service; the reply comes from the Start once its first line is read.
std::optional<std::string> spawn_service(const std::shared_ptr<AppState>& app, const std::string& origin) {
  std::string program = service_program();
  if (program.empty() || !g_file_test(program.c_str(), G_FILE_TEST_IS_EXECUTABLE)) {
    return "the media service is not installed beside the program";
  }
  std::string origin_arg = "--origin=" + origin;
  const gchar* argv[] = {program.c_str(), origin_arg.c_str(), k_idle_exit, nullptr};
  GPid pid = 0;
  gint out = -1;
  GError* error = nullptr;
  // Spawned from the main thread: the death signal follows the thread that made the child.
  bool spawned = g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_DO_NOT_REAP_CHILD,
                                          child_setup, GINT_TO_POINTER(getpid()), &pid, nullptr, &out, nullptr,
                                          &error);
  if (!spawned) {
    std::string message = error ? error->message : "the media service did not start";
    if (error) g_error_free(error);
    return message;
  }
  g_unix_set_fd_nonblocking(out, TRUE, nullptr);
  auto process = NativeProcess::adopt(pid, -1, out, -1);
  {
    std::lock_guard<std::mutex> lock(app->media_service.mutex);
    app->media_service.process = process;
    app->media_service.url.clear();
    app->media_service.secret.clear();
  }
  watch_for_end(process);
  auto* start = new Start{app, process, {}, 0, 0, false};
  start->watch = g_unix_fd_add_full(G_PRIORITY_DEFAULT, out, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), on_output,
                                    start, nullptr);
  start->timer = g_timeout_add_full(
      G_PRIORITY_DEFAULT, k_start_timeout_ms,
      [](gpointer data) -> gboolean {
        auto* s = static_cast<Start*>(data);
        s->timer = 0;
        s->finish(std::nullopt, "the media service did not start within 5 s");
        return G_SOURCE_REMOVE;
      },
      start, nullptr);
  // The Start lives until it is done; the timer is the last of its sources to go.
  g_timeout_add_full(G_PRIORITY_LOW, k_start_timeout_ms + 1000, [](gpointer data) -> gboolean {
    delete static_cast<Start*>(data);
    return G_SOURCE_REMOVE;
  }, start, nullptr);
  return std::nullopt;
}

}  // namespace

std::optional<MediaEndpoint> parse_media_listening_line(std::string_view line) {
  constexpr std::string_view prefix = "listening ";
  if (!line.starts_with(prefix)) return std::nullopt;
  line.remove_prefix(prefix.size());
  auto space = line.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  unsigned port = 0;
  auto [end, ec] = std::from_chars(line.data(), line.data() + space, port);
  if (ec != std::errc() || end != line.data() + space || port == 0 || port > 65535) return std::nullopt;
  std::string_view secret = line.substr(space + 1);
  if (secret.size() != 64) return std::nullopt;
  for (char c : secret) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  }
  return MediaEndpoint{static_cast<std::uint16_t>(port), std::string(secret)};
}

void set_media_uses_engine_capture(bool engine) { g_engine_capture = engine; }

void cmd_media_endpoint(Shell& shell, PageCall& call) {
  // Only the main window's page of the application's own origin reaches the media service (the bridge has
  // already refused every other origin); its origin is the only one the service accepts.
  Window* window = call.window_label == "main" ? shell.find_window("main") : nullptr;
  std::string url = window ? window->current_url() : "";
  auto origin = is_own_origin_url(url) ? origin_of(url) : std::nullopt;
  if (!origin) {
    answer(call, Json{{"ok", false}, {"reason", "forbidden"}, {"message", "only the main window's page may use media"}});
    return;
  }
  auto app = required_app_state(shell.state());
  MediaServiceRecord& record = app->media_service;
  std::shared_ptr<NativeProcess> running;
  {
    std::lock_guard<std::mutex> lock(record.mutex);
    auto responder = call.responder;
    if (record.starting) {
      record.waiting.push_back([responder](const Json& reply) { responder->resolve(reply); });
      return;
    }
    running = record.process;
  }
  // The page found the address it was given refusing connections: that service is on its way out (it ends
  // itself when idle), so it is not handed out again.
  std::string refused;
  if (auto it = call.args.find("refused"); it != call.args.end() && it->is_string()) refused = it->get<std::string>();
  if (running && is_running(*running)) {
    std::lock_guard<std::mutex> lock(record.mutex);
    if (record.process == running && !record.url.empty() && record.url != refused) {
      answer(call, endpoint_reply(record));
      return;
    }
  }
  std::shared_ptr<NativeProcess> dead;
  {
    std::lock_guard<std::mutex> lock(record.mutex);
    if (record.process == running) dead = std::move(record.process);
    record.starting = true;
    auto responder = call.responder;
    record.waiting.push_back([responder](const Json& reply) { responder->resolve(reply); });
  }
  if (dead) kill_native_process(std::move(dead));  // reaps a service that died (or never listened)
  if (auto failure = spawn_service(app, *origin)) {
    std::vector<std::function<void(const Json&)>> waiting;
    {
      std::lock_guard<std::mutex> lock(record.mutex);
      waiting = std::move(record.waiting);
      record.waiting.clear();
      record.starting = false;
    }
    for (auto& settle : waiting) settle(unavailable(*failure));
  }
}

}  // namespace vantoria
