/*
 * Stops child processes by SIGKILL, through a process descriptor when there is one and by pid
 * otherwise. A stored exit_status marks a child as reaped and blocks further signals.
 * stop_all_native_processes empties the registry under its lock and waits for the children only
 * after releasing it, each under its own lock.
 */
#include "capture/native_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace vantoria {
namespace {

// A descriptor stays bound to this one child, while a bare pid can be reused once the child is
// reaped. With -1, send_kill falls back to the pid.
int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  long fd = syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    return static_cast<int>(fd);
  }
#else
  (void)pid;
#endif
  return -1;
}

void close_once(int& fd) {
  if (fd >= 0) {
    close(fd);
    // Marks the descriptor as closed, so a later call, such as the destructor's, cannot close a
    // number that has since been given to another file.
    fd = -1;
  }
}

// Called with the record's lock held.
void send_kill(NativeProcess::Handle& child) {
  // A reaped child's id may already belong to another process: never signal it.
  if (child.exit_status) {
    return;
  }
#ifdef SYS_pidfd_send_signal
  if (child.pidfd >= 0) {
    syscall(SYS_pidfd_send_signal, child.pidfd, SIGKILL, nullptr, 0);
    return;
  }
#endif
  // kill with pid 0 would signal this program's whole process group, so only a positive pid is
  // used.
  if (child.pid > 0) {
    kill(child.pid, SIGKILL);
  }
}

}  // namespace

NativeProcess::~NativeProcess() {
  close_once(child.pidfd);
  close_once(child.stdin_fd);
  close_once(child.stdout_fd);
  close_once(child.stderr_fd);
}

std::shared_ptr<NativeProcess> NativeProcess::adopt(pid_t pid, int stdin_fd, int stdout_fd, int stderr_fd) {
  Handle handle;
  handle.pid = pid;
  handle.pidfd = open_pidfd(pid);
  handle.stdin_fd = stdin_fd;
  handle.stdout_fd = stdout_fd;
  handle.stderr_fd = stderr_fd;
  return std::make_shared<NativeProcess>(handle);
}

std::shared_ptr<NativeProcess> take_native_process(NativeProcessRegistry::Map& entries, const std::string& id) {
  auto it = entries.find(id);
  if (it == entries.end()) {
    return nullptr;
  }
  // Moved out before the erase, which would otherwise drop the registry's reference along with the
  // entry.
  auto process = std::move(it->second);
  entries.erase(it);
  return process;
}

void kill_native_process(std::shared_ptr<NativeProcess> process) {
  if (!process) {
    return;
  }
  {
    std::lock_guard<std::mutex> lock(process->mutex);
    auto& child = process->child;
    send_kill(child);
    close_once(child.stdin_fd);
    if (!child.exit_status && child.pid > 0) {
      int status = 0;
      pid_t got;
      do {
        got = waitpid(child.pid, &status, 0);
      } while (got < 0 && errno == EINTR);
      if (got == child.pid) {
        child.exit_status = status;
      }
    }
  }
  // Outside the block on purpose: this may be the last reference, and the mutex must be unlocked
  // before it is destroyed.
  process.reset();
}

void signal_native_process(std::shared_ptr<NativeProcess> process) {
  if (!process) {
    return;
  }
  {
    std::lock_guard<std::mutex> lock(process->mutex);
    send_kill(process->child);
  }
  process.reset();
}

void stop_all_native_processes(NativeProcessRegistry& registry) {
  std::vector<std::shared_ptr<NativeProcess>> taken;
  {
    std::lock_guard<std::mutex> lock(registry.mutex);
    taken.reserve(registry.entries.size());
    for (auto& [id, process] : registry.entries) {
      taken.push_back(std::move(process));
    }
    registry.entries.clear();
  }
  for (auto& process : taken) {
    kill_native_process(std::move(process));
  }
}

}  // namespace vantoria
