#pragma once
// Registries of native child processes (application-audio captures and
// native publishers), keyed by a text id, and the ways to stop them.
#include <sys/types.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/state_records.h"

namespace vantoria {

// One spawned child process. Shared between its registry and whoever is
// stopping it; the handle is guarded by `mutex`. The last release closes the
// descriptors that are still open, each exactly once, and neither signals nor
// waits for the child.
class NativeProcess {
 public:
  struct Handle {
    pid_t pid = 0;
    int pidfd = -1;                  // process descriptor, -1 when none
    std::optional<int> exit_status;  // wait status once the child is reaped
    int stdin_fd = -1;               // -1 when none or closed
    int stdout_fd = -1;
    int stderr_fd = -1;
  };

  explicit NativeProcess(Handle handle) : child(handle) {}
  ~NativeProcess();
  NativeProcess(const NativeProcess&) = delete;
  NativeProcess& operator=(const NativeProcess&) = delete;

  // Takes over a child of this process and its pipe ends (-1 for none); opens
  // a process descriptor for it when the kernel offers one.
  static std::shared_ptr<NativeProcess> adopt(pid_t pid, int stdin_fd = -1, int stdout_fd = -1,
                                              int stderr_fd = -1);

  std::mutex mutex;
  Handle child;
};

// Removes the entry for `id` and hands it back (nullptr when there is none).
// The caller holds the registry's lock and releases it before using the result.
std::shared_ptr<NativeProcess> take_native_process(NativeProcessRegistry::Map& entries, const std::string& id);

// SIGKILL unless the child was already reaped, close its standard input, wait
// for it and keep its status; then drops the caller's reference. Errors are ignored.
void kill_native_process(std::shared_ptr<NativeProcess> process);

// SIGKILL unless already reaped; no stdin close and no wait (the capture stop path).
void signal_native_process(std::shared_ptr<NativeProcess> process);

// Drains the registry under its lock, then stops each process with
// kill_native_process after the lock is released.
void stop_all_native_processes(NativeProcessRegistry& registry);

}  // namespace vantoria
