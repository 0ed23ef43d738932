#include "obs_overlay/overlay.h"

#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <httplib.h>
#include <thread>

#include "shell/url.h"

namespace vantoria {
namespace {

constexpr const char* kAnyPath = R"([\s\S]*)";

std::string bind_error_text(int err) {
  if (err == 0) {
    return "failed to listen on 127.0.0.1";
  }
  return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

}  // namespace

std::string render_overlay_state(OverlayStateValue& state) {
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

struct OverlayServer::Impl {
  httplib::Server server;
  std::atomic<bool> loop_ended{false};
  std::thread thread;
  std::uint16_t port = 0;
};

OverlayServer::OverlayServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

OverlayServer::~OverlayServer() {
  stop();
  if (impl_->thread.joinable()) {
    impl_->thread.join();
  }
}

std::uint16_t OverlayServer::port() const { return impl_->port; }

void OverlayServer::stop() { impl_->server.stop(); }

std::expected<std::shared_ptr<OverlayServer>, std::string> OverlayServer::start(std::uint16_t port,
                                                                               OverlayState state) {
  auto impl = std::make_unique<Impl>();
  auto& server = impl->server;

  auto respond = [state](const httplib::Request& req, httplib::Response& res) {
    // DNS rebinding guard: a page in the user's browser that reaches this port
    // under a name of its own must not read who is in the voice channel.
    std::optional<std::string_view> host;
    auto hosts = req.get_header_value_count("Host");
    std::string host_value;
    if (hosts > 1) {
      res.status = 403;
      return;
    }
    if (hosts == 1) {
      host_value = req.get_header_value("Host");
      host = host_value;
    }
    if (!loopback_host_allowed(host)) {
      res.status = 403;
      return;
    }
    res.status = 200;
    res.set_content(render_overlay_state(*state), "application/json");
  };
  // Request bodies carry no meaning here: read and dropped, never buffered.
  auto respond_after_body = [respond](const httplib::Request& req, httplib::Response& res,
                                      const httplib::ContentReader& reader) {
    if (req.is_multipart_form_data()) {
      reader([](const httplib::MultipartFormData&) { return true; }, [](const char*, size_t) { return true; });
    } else {
      reader([](const char*, size_t) { return true; });
    }
    respond(req, res);
  };
  server.Get(kAnyPath, respond);
  server.Options(kAnyPath, respond);
  server.Post(kAnyPath, respond_after_body);
  server.Put(kAnyPath, respond_after_body);
  server.Patch(kAnyPath, respond_after_body);
  server.Delete(kAnyPath, respond_after_body);
  // Headers and body go out in separate writes: without this, delayed
  // acknowledgements hold every answer back by tens of milliseconds.
  server.set_tcp_nodelay(true);
  // SO_REUSEADDR only: another program must not be able to share the port.
  server.set_socket_options([](auto sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  });

  errno = 0;
  int bound = -1;
  if (port == 0) {
    bound = server.bind_to_any_port("127.0.0.1");
  } else if (server.bind_to_port("127.0.0.1", port)) {
    bound = port;
  }
  if (bound <= 0) {
    return std::unexpected(bind_error_text(errno));
  }
  impl->port = static_cast<std::uint16_t>(bound);
  auto* raw = impl.get();
  impl->thread = std::thread([raw] {
    raw->server.listen_after_bind();
    raw->loop_ended = true;
  });
  // stop() only takes effect once the loop runs; wait for it so that a stop
  // right after the start is not lost.
  while (!raw->server.is_running() && !raw->loop_ended) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return std::shared_ptr<OverlayServer>(new OverlayServer(std::move(impl)));
}

}  // namespace vantoria
