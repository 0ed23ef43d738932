// A standalone overlay server for load runs: serves a fixed voice state on
// 127.0.0.1 until it receives SIGINT or SIGTERM.
//   vantoria_overlay_bench_server [port] [users]
// Prints "listening <port>" once it accepts connections.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "obs_overlay/overlay.h"

// Builds one made-up voice state, starts the overlay server on it and then sleeps in sigwait until
// a stop signal arrives. The state is filled before the server starts and main does not change it
// afterwards. Exit status is 2 for bad arguments, 1 when the server can't start and 0 after a
// signal.
int main(int argc, char** argv) {
  const int port = argc > 1 ? std::atoi(argv[1]) : 0;
  const int users = argc > 2 ? std::atoi(argv[2]) : 8;
  if (port < 0 || port > 65535 || users < 0) {
    std::fprintf(stderr, "usage: %s [port] [users]\n", argv[0]);
    return 2;
  }

  auto state = std::make_shared<vantoria::OverlayStateValue>();
  vantoria::Json list = vantoria::Json::array();
  for (int i = 0; i < users; ++i) {
    // With the default 8 users the ids run from 1000 to 1007; users 0, 3 and 6 speak and users 0
    // and 5 are muted, so user 0 is both.
    list.push_back({{"id", std::to_string(1000 + i)},
                    {"username", "user" + std::to_string(i)},
                    {"avatarUrl", "https://cdn.example/avatars/" + std::to_string(i) + ".png"},
                    {"speaking", i % 3 == 0},
                    {"muted", i % 5 == 0},
                    {"deafened", false}});
  }
  state->value = {{"inVoice", true},
                  {"users", list},
                  {"settings",
                   {{"showNames", true}, {"avatarSize", 64}, {"grayscaleWhenSilent", false},
                    {"hideWhenSilent", false}, {"squareIcons", false}}}};

  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // Blocking must come before the server starts, and sigwait needs it too: unblocked, either
  // signal would end the process at once and skip the shutdown below.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // the server's threads inherit the mask

  auto started = vantoria::OverlayServer::start(static_cast<std::uint16_t>(port), state);
  if (!started) {
    std::fprintf(stderr, "cannot listen: %s\n", started.error().c_str());
    return 1;
  }
  auto server = std::move(*started);
  std::printf("listening %u\n", static_cast<unsigned>(server->port()));
  std::fflush(stdout);

  int received = 0;
  sigwait(&signals, &received);
  server.reset();
  return 0;
}
