// The URL, origin and host rules of shell/url that the other tables do not
// reach: window addresses, the web-address prefix, hosts, and percent coding.
#include "shell/url.h"

#include <gtest/gtest.h>

namespace vantoria {
namespace {

// Only some schemes pass through unchanged: mailto: becomes a path under the local origin. A
// leading slash is not doubled, and the query survives.
TEST(Url, WindowAddressesAndWebPrefix) {
  const std::pair<const char*, const char*> windows[] = {
      {"index.html", "kevra://localhost/index.html"},
      {"/index.html?standalone=x", "kevra://localhost/index.html?standalone=x"},
      {"", "kevra://localhost/"},
      {"https://x.test/a", "https://x.test/a"},
      {"data:text/html,x", "data:text/html,x"},
      {"about:blank", "about:blank"},
      {"mailto:a@b.test", "kevra://localhost/mailto:a@b.test"},
  };
  for (const auto& [in, out] : windows) EXPECT_EQ(resolve_window_url(in), out) << in;

  for (const char* yes : {"http://", "https://x", "http://a b"}) EXPECT_TRUE(has_web_prefix(yes)) << yes;
  for (const char* no : {"HTTP://x", " https://x", "https:/x", "ftp://x", ""}) EXPECT_FALSE(has_web_prefix(no)) << no;
}

TEST(Url, HostsAndDomains) {
  // The port is dropped but the host keeps its letter case, so a caller that compares hosts must
  // allow for that.
  EXPECT_EQ(uri_host("https://Sub.Example.test:8080/p?q"), "Sub.Example.test");
  EXPECT_EQ(uri_host("https://u:p@x.test/"), "x.test");
  EXPECT_EQ(uri_host("about:blank"), std::nullopt);
  // An empty authority gives no value rather than an empty host.
  EXPECT_EQ(uri_host("file:///etc/passwd"), std::nullopt);
  EXPECT_EQ(uri_host("not a url"), std::nullopt);
  EXPECT_EQ(uri_host(""), std::nullopt);

  EXPECT_TRUE(is_domain_or_subdomain("x.com", "x.com"));
  EXPECT_TRUE(is_domain_or_subdomain("a.b.x.com", "x.com"));
  // A plain suffix match would accept this one; the character before the domain must be a dot.
  EXPECT_FALSE(is_domain_or_subdomain("evilx.com", "x.com"));
  EXPECT_FALSE(is_domain_or_subdomain("x.com.evil", "x.com"));
  EXPECT_FALSE(is_domain_or_subdomain(".com", "x.com"));
}

// One bad escape fails the whole string instead of being copied through. In "%%41" the first
// percent sign is followed by "%4", which is not hex. In "%c3%28" both escapes are valid, but byte
// C3 needs a continuation byte and 28 is not one.
TEST(Url, PercentCoding) {
  const struct {
    std::string in;
    std::optional<std::string> out;
  } decode[] = {
      {"", ""},
      {"/plain/path", "/plain/path"},
      {"/a%20b", "/a b"},
      {"%41%4a%4A", "AJJ"},
      {"/a%2Fb", "/a/b"},
      {"%C3%A9", "\xC3\xA9"},
      {"100%", std::nullopt},
      {"%4", std::nullopt},
      {"%zz", std::nullopt},
      {"%%41", std::nullopt},
      {"%00", std::nullopt},  // a NUL byte is not text
      {"%FF", std::nullopt},  // not UTF-8
      {"%c3%28", std::nullopt},
      {"\xC3\xA9", "\xC3\xA9"},
  };
  for (const auto& c : decode) EXPECT_EQ(percent_decode_path(c.in), c.out) << c.in;

  // The explicit length keeps the NUL, where a bare literal would end at "a". Encoding accepts
  // bytes that decoding refuses, so not every result can be decoded again.
  EXPECT_EQ(percent_encode_all(std::string("a\0b", 3)), "a%00b");
  EXPECT_EQ(percent_encode_all(""), "");
  EXPECT_EQ(percent_encode_all("\xFF"), "%FF");
}

}  // namespace
}  // namespace vantoria
