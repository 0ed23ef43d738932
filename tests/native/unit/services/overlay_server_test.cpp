// The overlay HTTP server over real loopback connections.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <map>

#include "unit/harness.h"
#include "obs_overlay/overlay.h"
#include "commands/overlay/overlay_commands.h"

namespace vantoria::testing {
namespace {

// Starts the overlay server on real loopback ports and talks to it with handwritten HTTP over
// plain sockets, so malformed or unusual requests can be sent byte for byte. Commands go through
// the harness: one switches the server on or off, another stores the state that it serves. A
// request then reads the reply until the server closes, and the parsed result is compared. The
// state lives apart from the server, so it can be pushed before a start and survives a stop.
struct HttpReply {
  bool received = false;
  int status = 0;
  std::multimap<std::string, std::string> headers;  // names in lower case
  std::string body;
};

// Returns -1 when the connection fails, for instance because nobody listens on the port. Otherwise
// the caller owns the descriptor and must close it.
int connect_loopback(std::uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // A server that never answers or never closes ends recv after five seconds, so the test fails
  // instead of hanging.
  timeval timeout{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Sends the raw request bytes and reads the reply until the server closes.
HttpReply http(std::uint16_t port, const std::string& request) {
  // Returned as it stands, with received false and status 0, when the connection fails or the text
  // is not a complete HTTP/1 head. Tests use this to show that no server is there.
  HttpReply reply;
  int fd = connect_loopback(port);
  if (fd < 0) return reply;
  // MSG_NOSIGNAL turns a connection closed by the server into an error return; a SIGPIPE would end
  // the whole test program.
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string raw;
  char buffer[4096];
  ssize_t n;
  while ((n = recv(fd, buffer, sizeof(buffer), 0)) > 0) raw.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  auto head_end = raw.find("\r\n\r\n");
  if (raw.rfind("HTTP/1.", 0) != 0 || head_end == std::string::npos) return reply;
  reply.received = true;
  // In "HTTP/1.1 200 OK" the version and the space take positions 0 to 8, so the three digits
  // start at 9.
  reply.status = std::stoi(raw.substr(9, 3));
  std::size_t pos = raw.find("\r\n") + 2;
  // head_end is also where the last header line ends. After that line pos is head_end + 2 and the
  // loop stops before the body.
  while (pos < head_end) {
    auto eol = raw.find("\r\n", pos);
    auto line = raw.substr(pos, eol - pos);
    auto colon = line.find(':');
    std::string name = line.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    auto value = line.substr(colon + 1);
    // For a value that is empty or only spaces the search gives npos, and erasing that many
    // characters leaves an empty string.
    value.erase(0, value.find_first_not_of(' '));
    reply.headers.emplace(name, value);
    pos = eol + 2;
  }
  reply.body = raw.substr(head_end + 4);
  return reply;
}

// With no argument the request has no Host header at all. "Connection: close" is required because
// http() reads until the server closes; HTTP/1.1 would otherwise keep the connection open until
// the timeout.
std::string get(const std::string& host_line = "") {
  return "GET / HTTP/1.1\r\n" + host_line + "Connection: close\r\n\r\n";
}

std::string host_line(std::uint16_t port) { return "Host: 127.0.0.1:" + std::to_string(port) + "\r\n"; }

// A port that was free a moment ago.
std::uint16_t free_port() {
  // Port 0 in the zeroed address lets the kernel choose, and getsockname tells which port it was.
  // The socket never listens, so the number can be bound again once it is closed.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  socklen_t len = sizeof(addr);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

// A listening socket held by "another program".
struct HeldPort {
  // The socket keeps listening until the destructor runs, so binding the same port fails for as
  // long as this object lives.
  HeldPort() {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    listen(fd, 1);
    socklen_t len = sizeof(addr);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
  }
  ~HeldPort() { close(fd); }
  int fd;
  std::uint16_t port;
};

// Goes through the real command handlers, so argument parsing and replies are tested along with
// the server. The port is passed as JSON.
struct OverlayHarness : ServiceHarness {
  Outcome enable(Json port) {
    return call(cmd_obs_overlay_set_enabled, "obs_overlay_set_enabled", {{"enabled", true}, {"port", std::move(port)}});
  }
  Outcome disable() { return call(cmd_obs_overlay_set_enabled, "obs_overlay_set_enabled", {{"enabled", false}}); }
  Outcome push(Json value) {
    return call(cmd_obs_overlay_update_state, "obs_overlay_update_state", {{"overlayState", std::move(value)}});
  }
  // Takes the mutex that guards the server pointer and returns 0 when no server is running.
  std::uint16_t running_port() {
    std::lock_guard<std::mutex> lock(state->overlay_server.mutex);
    return state->overlay_server.server ? state->overlay_server.server->port() : 0;
  }
};

TEST(OverlayServer, ServesTheLastPushedStateCompactWithSortedKeys) {
  OverlayHarness h;
  auto port = free_port();
  ASSERT_EQ(h.enable(port).value, nullptr);
  ASSERT_EQ(h.running_port(), port);

  auto reply = http(port, get(host_line(port)));
  ASSERT_TRUE(reply.received);
  EXPECT_EQ(reply.status, 200);
  // Nothing has been pushed yet, and the server answers null with status 200, not an error.
  EXPECT_EQ(reply.body, "null");

  // The text has spaces and unsorted keys, such as username before id. The reply must come back
  // without the spaces and with keys sorted at every level.
  EXPECT_EQ(h.push(Json::parse(R"({"users": [{"username": "ann", "id": "1", "speaking": true}], "inVoice": true,
                                   "settings": {"squareIcons": false, "avatarSize": 48}})"))
                .value,
            nullptr);
  reply = http(port, get(host_line(port)));
  EXPECT_EQ(reply.body,
            R"({"inVoice":true,"settings":{"avatarSize":48,"squareIcons":false},"users":[{"id":"1","speaking":true,"username":"ann"}]})");

  auto type = reply.headers.find("content-type");
  ASSERT_NE(type, reply.headers.end());
  EXPECT_EQ(type->second, "application/json");
  EXPECT_EQ(reply.headers.count("content-type"), 1u);
  // Without access-control- headers a browser does not let scripts from other origins read the
  // reply. Headers that describe caching must be absent too.
  for (const auto& [name, value] : reply.headers) {
    EXPECT_NE(name.rfind("access-control-", 0), 0u) << name;
    for (const char* caching : {"cache-control", "expires", "pragma", "etag", "last-modified"}) {
      EXPECT_NE(name, caching);
    }
  }

  // A push with null is a value like any other.
  h.push(nullptr);
  EXPECT_EQ(http(port, get(host_line(port))).body, "null");
}

TEST(OverlayServer, AnyMethodPathQueryAndBodyGetTheSameAnswer) {
  OverlayHarness h;
  // Pushed before the server starts, so the first answer must already carry it. The keys go in as
  // b, a and come out as a, b.
  h.push(Json{{"b", 1}, {"a", 2}});
  auto port = free_port();
  ASSERT_EQ(h.enable(port).value, nullptr);
  const std::string expected = R"({"a":2,"b":1})";
  // Covers bodies with a length, in chunks and as a form, and requests without a Host header. The
  // HTTP/1.0 line needs no Connection header, since that version closes by default.
  const std::string requests[] = {
      "POST /some/other/path?x=1&y=%20z HTTP/1.1\r\nHost: localhost:" + std::to_string(port) +
          "\r\nContent-Type: text/plain\r\nContent-Length: 11\r\nConnection: close\r\n\r\nhello world",
      "PUT /a HTTP/1.1\r\nContent-Length: 3\r\nConnection: close\r\n\r\nabc",
      "DELETE /x?y HTTP/1.1\r\nConnection: close\r\n\r\n",
      "OPTIONS * HTTP/1.1\r\nConnection: close\r\n\r\n",
      "PATCH /%0Anewline HTTP/1.1\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
      "POST /form HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=XX\r\nContent-Length: 49\r\n"
      "Connection: close\r\n\r\n--XX\r\nContent-Disposition: form-data; name=a\r\n\r\n1\r\n--XX--\r\n",
      "GET /index.html?q HTTP/1.0\r\n\r\n",
  };
  for (const auto& request : requests) {
    auto reply = http(port, request);
    EXPECT_EQ(reply.status, 200) << request;
    EXPECT_EQ(reply.body, expected) << request;
  }
}

TEST(OverlayServer, KeepAliveClientsGetEveryAnswer) {
  OverlayHarness h;
  h.push(Json{{"n", 1}});
  auto port = free_port();
  ASSERT_EQ(h.enable(port).value, nullptr);
  // Two requests on one connection; the first one's body must be consumed so
  // that the second is read as a request of its own.
  int fd = connect_loopback(port);
  ASSERT_GE(fd, 0);
  // Stops at the expected body, because the server leaves this connection open and waiting for a
  // close would run into the timeout. On a timeout or close it returns what has arrived.
  auto exchange = [fd](const std::string& request) {
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string raw;
    char buffer[4096];
    while (raw.find("{\"n\":1}") == std::string::npos) {
      ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
      if (n <= 0) break;
      raw.append(buffer, static_cast<std::size_t>(n));
    }
    return raw;
  };
  // If the four bytes of "body" stayed unread, the next request would begin "bodyGET / HTTP/1.1"
  // and fail.
  EXPECT_EQ(exchange("POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 4\r\n\r\nbody").rfind("HTTP/1.1 200", 0), 0u);
  EXPECT_EQ(exchange("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").rfind("HTTP/1.1 200", 0), 0u);
  close(fd);
}

TEST(OverlayServer, ForeignHostNamesAreRefused) {
  OverlayHarness h;
  h.push(Json{{"users", {"secret"}}});
  auto port = free_port();
  ASSERT_EQ(h.enable(port).value, nullptr);
  // A second, foreign Host header is refused even though the first one is fine. A request with no
  // Host header is answered.
  const struct {
    std::string host_header;
    int status;
  } cases[] = {
      {"Host: rebind.evil.example:" + std::to_string(port) + "\r\n", 403},
      {"Host: evil.example\r\n", 403},
      {"Host: 127.0.0.1.evil.example\r\n", 403},
      {"Host: localhost:" + std::to_string(port) + "\r\nHost: evil.example\r\n", 403},
      {"Host: localhost:" + std::to_string(port) + "\r\n", 200},
      {"Host: 127.0.0.1\r\n", 200},
      {"", 200},
  };
  for (const auto& c : cases) {
    auto reply = http(port, get(c.host_header));
    EXPECT_EQ(reply.status, c.status) << c.host_header;
    if (c.status == 403) {
      // The refusal must not carry any of the overlay state.
      EXPECT_EQ(reply.body, "") << c.host_header;
    } else {
      EXPECT_EQ(reply.body, R"({"users":["secret"]})");
    }
  }
}

TEST(OverlayServer, SecondEnableKeepsTheRunningServer) {
  OverlayHarness h;
  auto first = free_port();
  auto second = free_port();
  ASSERT_EQ(h.enable(first).value, nullptr);
  // The second call succeeds without moving the server: a different port takes effect only after a
  // disable.
  auto out = h.enable(second);
  EXPECT_FALSE(out.rejected);
  EXPECT_EQ(out.value, nullptr);
  EXPECT_EQ(h.running_port(), first);
  EXPECT_TRUE(http(first, get()).received);
  EXPECT_FALSE(http(second, get()).received);
}

TEST(OverlayServer, BindFailureRejectsAndLeavesItStopped) {
  OverlayHarness h;
  HeldPort held;
  auto out = h.enable(held.port);
  EXPECT_TRUE(out.rejected);
  // 98 is EADDRINUSE on Linux. The whole text is compared, so its wording is part of what the page
  // receives.
  EXPECT_EQ(out.value, "Address already in use (os error 98)");
  EXPECT_EQ(h.running_port(), 0);

  // A failed start must leave nothing behind that would make the next enable look like a second
  // one.
  auto port = free_port();
  out = h.enable(port);
  EXPECT_FALSE(out.rejected);
  EXPECT_EQ(http(port, get()).status, 200);
}

TEST(OverlayServer, OffThenOnAgainOnTheSamePort) {
  OverlayHarness h;
  h.push(Json{{"kept", true}});
  auto port = free_port();
  ASSERT_EQ(h.enable(port).value, nullptr);
  // A client that keeps its connection open must not hold the port.
  int idle = connect_loopback(port);
  ASSERT_GE(idle, 0);
  EXPECT_EQ(h.disable().value, nullptr);
  EXPECT_EQ(h.running_port(), 0);
  EXPECT_FALSE(http(port, get()).received);
  EXPECT_EQ(h.disable().value, nullptr) << "disabling twice is fine";

  // Binds the same port at once, while the client's end of the old connection is still open. The
  // body then shows that the state outlived the first server.
  auto out = h.enable(port);
  ASSERT_FALSE(out.rejected) << out.value;
  EXPECT_EQ(http(port, get()).body, R"({"kept":true})");
  close(idle);
}

TEST(OverlayServer, DefaultPortWhenNoneIsGiven) {
  {
    OverlayHarness probe;
    // Another program may hold the port on this machine; then there is nothing to check.
    auto server = OverlayServer::start(kDefaultOverlayPort, probe.state->overlay_state);
    if (!server) GTEST_SKIP() << "port 3620 is in use: " << server.error();
  }
  // A null port and a missing one both mean the default. The harness is created anew for each, so
  // the first server must have released the port before the second binds it.
  const Json calls[] = {{{"enabled", true}, {"port", nullptr}}, {{"enabled", true}}};
  for (const auto& args : calls) {
    OverlayHarness h;
    auto out = h.call(cmd_obs_overlay_set_enabled, "obs_overlay_set_enabled", args);
    ASSERT_FALSE(out.rejected) << out.value;
    EXPECT_EQ(h.running_port(), kDefaultOverlayPort) << args.dump();
    EXPECT_EQ(http(kDefaultOverlayPort, get()).body, "null");
  }
}

TEST(OverlayServer, DestroyingTheStateStopsTheServer) {
  auto port = free_port();
  {
    // There is no disable in this block: leaving it destroys the state, and that alone has to stop
    // the server.
    OverlayHarness h;
    ASSERT_EQ(h.enable(port).value, nullptr);
    int idle = connect_loopback(port);
    ASSERT_GE(idle, 0);
    close(idle);
  }
  EXPECT_FALSE(http(port, get()).received);
  // A refused connection shows only that nobody answers; binding again shows that the port was
  // released as well.
  auto again = OverlayServer::start(port, std::make_shared<OverlayStateValue>());
  EXPECT_TRUE(again) << again.error();
}

}  // namespace
}  // namespace vantoria::testing
