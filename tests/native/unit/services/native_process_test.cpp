// The stop paths of the child-process registries, with real children.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "capture/native_process.h"
#include "commands/capture/capture_commands.h"
#include "unit/harness.h"

// Starts real sleep processes, hands them to NativeProcess and checks what the different stop
// paths do to the process and its pipes. Stopping a publisher kills the child, closes its stdin
// and waits for it, while stopping a capture only sends the signal. The remaining descriptors
// close when the last shared holder lets go. Tests keep the raw pid and descriptor numbers next to
// the owning object, so that they can ask the kernel directly what happened.
extern char** environ;

namespace vantoria::testing {
namespace {

// Plain numbers without ownership. After adopt() the NativeProcess closes the descriptors, and the
// copy here serves only for checks; a test that does not adopt the child must kill, reap and close
// by itself.
struct Child {
  pid_t pid = -1;
  int stdin_fd = -1;   // our end of the child's standard input
  int stdout_fd = -1;  // our end of its standard output
};

// A child that sleeps until it is killed, with a pipe on stdin and stdout.
Child spawn_sleeper() {
  int in[2];
  int out[2];
  // Close-on-exec keeps the pipe ends out of children started later. The child still gets its
  // stdin and stdout, because dup2 makes copies without that flag.
  EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
  EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  char sh[] = "/bin/sleep";
  char arg[] = "600";
  char* argv[] = {sh, arg, nullptr};
  Child child;
  EXPECT_EQ(posix_spawn(&child.pid, "/bin/sleep", &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // The child has its own copies of these two ends, so ours would only leak.
  close(in[0]);
  close(out[1]);
  child.stdin_fd = in[1];
  child.stdout_fd = out[0];
  return child;
}

// Asks about the number, not the original pipe: a later open may be given the same number, so
// check before opening anything else.
bool fd_open(int fd) { return fcntl(fd, F_GETFD) != -1; }

// Whether the (unreaped) child is still running, without reaping it.
bool running(pid_t pid) {
  siginfo_t info{};
  // WNOWAIT leaves an exited child waitable, and WNOHANG returns 0 with si_pid still 0 while it
  // runs. A child that was already reaped makes waitid fail, which counts as not running.
  if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return false;
  return info.si_pid == 0;
}

std::shared_ptr<NativeProcess> adopt(const Child& c) { return NativeProcess::adopt(c.pid, c.stdin_fd, c.stdout_fd); }

TEST(NativeProcess, KillSignalsClosesStdinWaitsAndClosesTheRestOnLastRelease) {
  auto child = spawn_sleeper();
  auto process = adopt(child);
  auto keep = process;  // a second holder, as a stop in progress elsewhere would be
  kill_native_process(std::move(process));

  // The status is read through the second holder, so the stop must have waited and stored it in
  // the shared object.
  ASSERT_TRUE(keep->child.exit_status.has_value());
  EXPECT_TRUE(WIFSIGNALED(*keep->child.exit_status));
  EXPECT_EQ(WTERMSIG(*keep->child.exit_status), SIGKILL);
  EXPECT_EQ(keep->child.stdin_fd, -1);
  EXPECT_FALSE(fd_open(child.stdin_fd));
  EXPECT_TRUE(fd_open(child.stdout_fd)) << "only stdin is closed by the stop";
  // Copied now because the object is gone after the reset below. It can be negative when there is
  // no pidfd, and then there is nothing to check.
  const int pidfd = keep->child.pidfd;

  // The child is reaped: a second stop sends nothing and keeps the status.
  const int status = *keep->child.exit_status;
  kill_native_process(keep);
  EXPECT_EQ(*keep->child.exit_status, status);

  keep.reset();
  EXPECT_FALSE(fd_open(child.stdout_fd));
  if (pidfd >= 0) {
    EXPECT_FALSE(fd_open(pidfd));
  }
}

TEST(NativeProcess, ReapedChildReceivesNoSignal) {
  // The record says the child was reaped; its id now names a live process that
  // must be left alone.
  auto other = spawn_sleeper();
  // Only the pid and an exit status are filled in; having a status is what marks the child as
  // reaped, even though this pid is alive.
  NativeProcess::Handle handle;
  handle.pid = other.pid;
  handle.exit_status = 0;
  kill_native_process(std::make_shared<NativeProcess>(handle));
  signal_native_process(std::make_shared<NativeProcess>(handle));
  EXPECT_TRUE(running(other.pid));

  kill(other.pid, SIGKILL);
  waitpid(other.pid, nullptr, 0);
  close(other.stdin_fd);
  close(other.stdout_fd);
}

TEST(NativeProcess, StopAllDrainsPublishersOnlyAndLaterStopsFindNothing) {
  ServiceHarness h;
  auto a = spawn_sleeper();
  auto b = spawn_sleeper();
  auto capture = spawn_sleeper();
  auto pa = adopt(a);
  auto pb = adopt(b);
  h.state->whip_publishers.entries["a"] = pa;
  h.state->whip_publishers.entries["b"] = pb;
  h.state->app_audio_captures.entries["c"] = adopt(capture);

  // This overload takes the whole state and empties only the publisher registry. The one at the
  // end of the test takes a single registry and is needed to end the capture child.
  stop_all_native_processes(*h.state);
  EXPECT_TRUE(h.state->whip_publishers.entries.empty());
  EXPECT_TRUE(pa->child.exit_status.has_value());
  EXPECT_TRUE(pb->child.exit_status.has_value());
  ASSERT_EQ(h.state->app_audio_captures.entries.size(), 1u);
  EXPECT_TRUE(running(capture.pid));

  // The publisher is already gone, and stopping it again still answers ok.
  auto out = h.call(cmd_native_whip_publisher_stop, "native_whip_publisher_stop", {{"publisherId", "a"}});
  EXPECT_EQ(out.value.dump(), R"({"ok":true})");

  // Stop-all with nothing registered returns at once.
  stop_all_native_processes(*h.state);
  EXPECT_TRUE(h.state->whip_publishers.entries.empty());

  stop_all_native_processes(h.state->app_audio_captures);
}

TEST(NativeProcess, PublisherStopByIdAndByUnusableId) {
  // None of these can name a publisher, and the command then stops what is registered instead of
  // rejecting.
  const Json unusable_ids[] = {nullptr, "", 42, Json::object()};
  for (const auto& id : unusable_ids) {
    ServiceHarness h;
    auto a = spawn_sleeper();
    auto pa = adopt(a);
    h.state->whip_publishers.entries["a"] = pa;
    auto out = h.call(cmd_native_whip_publisher_stop, "native_whip_publisher_stop", {{"publisherId", id}});
    EXPECT_EQ(out.value.dump(), R"({"ok":true})");
    EXPECT_TRUE(h.state->whip_publishers.entries.empty()) << id.dump();
    EXPECT_TRUE(pa->child.exit_status.has_value()) << id.dump();
  }

  ServiceHarness h;
  auto a = spawn_sleeper();
  auto b = spawn_sleeper();
  auto pa = adopt(a);
  auto pb = adopt(b);
  h.state->whip_publishers.entries["a"] = pa;
  h.state->whip_publishers.entries["b"] = pb;
  // A usable id that matches nothing stops nothing, unlike the unusable ids above.
  h.call(cmd_native_whip_publisher_stop, "native_whip_publisher_stop", {{"publisherId", "unknown"}});
  EXPECT_EQ(h.state->whip_publishers.entries.size(), 2u);
  h.call(cmd_native_whip_publisher_stop, "native_whip_publisher_stop", {{"publisherId", "a"}});
  EXPECT_TRUE(pa->child.exit_status.has_value());
  EXPECT_EQ(h.state->whip_publishers.entries.count("b"), 1u);
  EXPECT_TRUE(running(b.pid));
  stop_all_native_processes(*h.state);
}

TEST(NativeProcess, CaptureStopSignalsWithoutWaitingOrClosingStdin) {
  ServiceHarness h;
  auto c = spawn_sleeper();
  auto process = adopt(c);
  h.state->app_audio_captures.entries["cap"] = process;
  auto out = h.call(cmd_app_audio_capture_stop, "app_audio_capture_stop", {{"captureId", "cap"}});
  EXPECT_EQ(out.value.dump(), R"({"ok":true})");
  EXPECT_TRUE(h.state->app_audio_captures.entries.empty());
  EXPECT_FALSE(process->child.exit_status.has_value()) << "not waited for";
  EXPECT_TRUE(fd_open(c.stdin_fd)) << "stdin stays open until the last release";

  int status = 0;
  // The stop left the child unreaped, so waitpid can still return its pid. Had the stop waited
  // itself, this call would fail with -1.
  ASSERT_EQ(waitpid(c.pid, &status, 0), c.pid);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  process.reset();
  EXPECT_FALSE(fd_open(c.stdin_fd));
  EXPECT_FALSE(fd_open(c.stdout_fd));
}

}  // namespace
}  // namespace vantoria::testing
