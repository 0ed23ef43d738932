// Navigation filter of the sign-in windows and the overlay server's Host check.
#include <gtest/gtest.h>

#include "commands/embed_login/embed_login.h"
#include "shell/url.h"

namespace vantoria {
namespace {

TEST(AuthHostAllowed, Table) {
  const std::vector<std::string> hosts = {"x.com", "twitter.com", "twimg.com", "t.co"};
  const struct {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://x.com/i/flow/login", true},
      {"http://x.com:8080/anything?q=1", true},
      {"https://www.x.com/", true},
      {"https://www.www.x.com/", true},
      {"https://WWW.X.COM/", true},
      {"https://abs.twimg.com/a.js", true},
      {"https://a.b.c.twitter.com/", true},
      {"https://t.co/xyz", true},
      {"https://x.com.evil.example/", false},
      {"https://evilx.com/", false},
      {"https://notx.com/", false},
      {"https://wwwx.com/", false},
      {"https://www.evil.com/x.com", false},
      {"https://x.com@evil.com/", false},
      {"https://xcom/", false},
      {"https://sub.www.x.com/", true},
      {"https://co/", false},
      {"about:blank", false},
      {"data:text/html,<p>x.com</p>", false},
      {"file:///x.com", false},
      {"not a url", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(auth_host_allowed(hosts, c.url), c.allowed) << c.url;
  }
}

TEST(AuthHostAllowed, KindsCarryTheirHostLists) {
  EXPECT_EQ(x_login_kind().allowed_hosts.size(), 4u);
  EXPECT_EQ(youtube_login_kind().allowed_hosts.size(), 6u);
  EXPECT_EQ(theater_cookie_kind().allowed_hosts.size(), 8u);
  // The start URL of a login kind has to pass that kind's own host list, so a change to either one
  // must keep them in step.
  EXPECT_TRUE(auth_host_allowed(youtube_login_kind().allowed_hosts, youtube_login_kind().url));
  // The same URL is refused here and accepted on the next line: the two lists differ on purpose,
  // and merging them would break one of the checks.
  EXPECT_FALSE(auth_host_allowed(youtube_login_kind().allowed_hosts, "https://rr1.googlevideo.com/v"));
  EXPECT_TRUE(auth_host_allowed(theater_cookie_kind().allowed_hosts, "https://rr1.googlevideo.com/v"));
  EXPECT_TRUE(auth_host_allowed(x_login_kind().allowed_hosts, x_login_kind().url));
}

TEST(OverlayHostAllowed, Table) {
  // An absent header (nullopt) is accepted but an empty one is refused. The last row gives its
  // length, 9 + 1 + 1 = 11, to keep the NUL and the x; without it the view would end after
  // "localhost" and be a host that is allowed.
  const struct {
    std::optional<std::string_view> host;
    bool allowed;
  } cases[] = {
      {std::nullopt, true},
      {"127.0.0.1", true},
      {"127.0.0.1:3620", true},
      {"localhost", true},
      {"localhost:42069", true},
      {"LocalHost:1", true},
      {"", false},
      {"127.0.0.1:", false},
      {"127.0.0.1:abc", false},
      {"127.0.0.2:3620", false},
      {"localhost.evil.example:3620", false},
      {"evil.example", false},
      {"rebind.evil.example:3620", false},
      {"[::1]:3620", false},
      {"localhost:3620:1", false},
      {std::string_view("localhost\0x", 11), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(loopback_host_allowed(c.host), c.allowed) << (c.host ? std::string(*c.host) : "(none)");
  }
}

}  // namespace
}  // namespace vantoria
