// The shell itself: the Shell interface, the main-thread queue and the blocking
// pool, event delivery, start-up, exit and restart.
#include <cstdio>
#include <cstdlib>

#include "shell/child_env.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/plugins.h"

namespace vantoria::gtkshell {
namespace {

constexpr int kRestartStatus = 0x7e57;

gboolean run_function(gpointer p) {
  (*static_cast<std::function<void()>*>(p))();
  return G_SOURCE_REMOVE;
}
void free_function(gpointer p) { delete static_cast<std::function<void()>*>(p); }

// Whether the machine offers the engine a GPU: a DRM render node (without one the page is painted on the CPU,
// see engine_env_defaults).
bool has_render_node() {
  GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
  if (!dir) return false;
  bool found = false;
  while (const char* name = g_dir_read_name(dir)) {
    if (g_str_has_prefix(name, "renderD")) {
      found = true;
      break;
    }
  }
  g_dir_close(dir);
  return found;
}

}  // namespace

GtkShell::GtkShell(ShellConfig config) : config_(std::move(config)), key_(make_invoke_key()) {}

Window* GtkShell::find_window(const std::string& label) {
  auto it = windows_.find(label);
  return it == windows_.end() || it->second->closing ? nullptr : it->second.get();
}

std::expected<void, std::string> GtkShell::set_permission_decider(
    const std::string& label, std::function<std::optional<bool>(PermissionKind, const std::string&)> decider) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::unexpected("window not found");
  it->second->decider = std::move(decider);
  return {};
}

std::expected<void, std::string> GtkShell::open_url(const std::string& url) {
  GError* err = nullptr;
  // the opened program gets the user's environment, without what was set for the engine
  GAppLaunchContext* launch = g_app_launch_context_new();
  for (const auto& name : own_env_) g_app_launch_context_unsetenv(launch, name.c_str());
  const bool launched = g_app_info_launch_default_for_uri(url.c_str(), launch, &err);
  g_object_unref(launch);
  if (!launched) {
    std::string why = err ? err->message : "failed to open";
    if (err) g_error_free(err);
    return std::unexpected(std::move(why));
  }
  return {};
}

void GtkShell::request_exit(int status) {
  exit_status_ = status;
  post_main([] { gtk_main_quit(); });
}

void GtkShell::request_restart() {
  exit_status_ = kRestartStatus;
  post_main([] { gtk_main_quit(); });
}

void GtkShell::post_main(std::function<void()> fn) {
  auto* data = new std::function<void()>(std::move(fn));
  g_idle_add_full(G_PRIORITY_DEFAULT, run_function, data, free_function);
}

void GtkShell::post_main_delayed(unsigned ms, std::function<void()> fn) {
  auto* data = new std::function<void()>(std::move(fn));
  g_timeout_add_full(G_PRIORITY_DEFAULT, ms, run_function, data, free_function);
}

void GtkShell::deliver(const std::string* label, const std::string& event, const Json& payload) {
  auto send = [this, label = label ? std::optional<std::string>(*label) : std::nullopt, event, payload] {
    std::vector<PageView> views;
    for (auto& [l, w] : windows_)
      if (w->view && !w->closing) views.push_back({w->view_id, w.get()});
    deliver_event(listeners_, views, label ? &*label : nullptr, event, payload);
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
  auto* job = new Job{std::move(work), std::move(done)};
  GTask* task = g_task_new(nullptr, nullptr,
                           +[](GObject*, GAsyncResult* result, gpointer) {
                             auto* j = static_cast<Job*>(g_task_get_task_data(G_TASK(result)));
                             if (j->done) j->done();
                           },
                           nullptr);
  g_task_set_task_data(task, job, [](gpointer p) { delete static_cast<Job*>(p); });
  g_task_run_in_thread(task, +[](GTask* t, gpointer, gpointer data, GCancellable*) {
    static_cast<Job*>(data)->work();
    g_task_return_boolean(t, TRUE);
  });
  g_object_unref(task);
}

// ---------------------------------------------------------------- run and exit

void GtkShell::run() {
  // Read by the engine's processes, which inherit the environment; a value the user set is kept. Set before
  // the icon thread starts (changing the environment while another thread reads it is unsafe).
  own_env_ = set_env_defaults(engine_env_defaults(has_render_node(), g_getenv("GLIBC_TUNABLES")));
  // the window icons are scaled while the toolkit and the engine start
  icons_scaling_ = std::async(std::launch::async, [context = config_.context] { return scale_window_icons(*context); });
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "error while running Vantoria: failed to initialize GTK\n");
    std::exit(101);
  }
  claim_single_instance();
  // the start-at-login entry starts this very program: the installed one, or the one in a build tree
  autostart_ = Autostart(own_executable(config_.argv.empty() ? std::string() : config_.argv[0]));
  setup_web_context();
  post_main([this] {
    if (!config_.setup) return;
    if (auto outcome = config_.setup(*this); !outcome) {
      std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n", outcome.error().c_str());
      std::exit(101);
    }
  });
  gtk_main();
  finish();
}

void GtkShell::finish() {
  release_single_instance();
  remove_tray_files();
  std::fflush(stdout);
  std::fflush(stderr);
  if (exit_status_ == kRestartStatus) {
    // Start this executable again with the same arguments; the old process ends
    // with status 0 whether or not the new one starts.
    std::vector<char*> argv;
    std::string exe = "/proc/self/exe";
    char* real = realpath(exe.c_str(), nullptr);
    std::string program = real ? real : (config_.argv.empty() ? exe : config_.argv[0]);
    free(real);
    argv.push_back(program.data());
    for (size_t i = 1; i < config_.argv.size(); ++i) argv.push_back(config_.argv[i].data());
    argv.push_back(nullptr);
    // the new process starts from the user's environment and sets its own defaults again
    gchar** env = g_get_environ();
    for (const auto& name : own_env_) env = g_environ_unsetenv(env, name.c_str());
    g_spawn_async(nullptr, argv.data(), env, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, nullptr);
    g_strfreev(env);
    std::_Exit(0);
  }
  std::_Exit(exit_status_);
}

}  // namespace vantoria::gtkshell

namespace vantoria {

void run_shell(ShellConfig config) {
  auto* shell = new gtkshell::GtkShell(std::move(config));
  shell->run();
}

}  // namespace vantoria
