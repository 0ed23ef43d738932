// The toolkit-free pieces of the page bridge.
#include <gtest/gtest.h>

#include <set>

#include "shell/bridge.h"
#include "shell/grants.h"
#include "shell/url.h"

using namespace vantoria;

TEST(Bridge, InvokeKeysAreFreshAndLong) {
  std::set<std::string> keys;
  for (int i = 0; i < 50; ++i) {
    auto k = make_invoke_key();
    // A key is 64 lowercase hexadecimal digits, and the set at the end shows that no two of the
    // fifty were equal.
    EXPECT_EQ(k.size(), 64u);
    EXPECT_EQ(k.find_first_not_of("0123456789abcdef"), std::string::npos) << k;
    keys.insert(k);
  }
  EXPECT_EQ(keys.size(), 50u);
  // The key must land in the page script as a quoted string, with no placeholder left unfilled.
  auto script = kevra_page_script("abc123");
  EXPECT_NE(script.find("'abc123'"), std::string::npos);
  EXPECT_EQ(script.find("@KEY@"), std::string::npos);
}

TEST(Bridge, ParsesOnlyWellFormedMessages) {
  auto ok = parse_bridge_message(R"({"key":"k","cmd":"get_app_version","payload":{"a":1}})");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->key, "k");
  EXPECT_EQ(ok->command, "get_app_version");
  EXPECT_EQ(ok->payload, Json({{"a", 1}}));
  EXPECT_FALSE(ok->bytes_payload);

  // A message without a payload is valid and gets an empty object, so handlers need not deal with
  // a missing one.
  auto none = parse_bridge_message(R"({"key":"k","cmd":"x"})");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->payload, Json::object());

  auto bytes = parse_bridge_message(R"({"key":"k","cmd":"x","bytes":"AAEC"})");
  ASSERT_TRUE(bytes);
  EXPECT_TRUE(bytes->bytes_payload);

  // A hundred thousand unclosed brackets must come back as a failed parse, without exhausting the
  // stack.
  std::string deep(100000, '[');
  // Each text breaks one rule: nothing at all, a value that is not an object, a key that is not a
  // string, no command, an unclosed object, and text after the end.
  for (const char* bad : {"", "null", "[]", "{\"key\":1,\"cmd\":\"x\"}", "{\"key\":\"k\"}", "{\"key\":\"k\",\"cmd\":\"x\"",
                          "{\"key\":\"k\",\"cmd\":\"x\"} trailing"}) {
    EXPECT_FALSE(parse_bridge_message(bad)) << bad;
  }
  EXPECT_FALSE(parse_bridge_message(R"({"key":"k","cmd":"x","payload":)" + deep));
}

TEST(Bridge, ReplyCarriesTheOutcome) {
  // The reply is parsed before comparing, so the order of the keys inside the value does not
  // matter here.
  EXPECT_EQ(Json::parse(bridge_reply(true, {{"b", 1}, {"a", 2}})), Json({{"ok", true}, {"value", {{"a", 2}, {"b", 1}}}}));
  EXPECT_EQ(bridge_reply(false, "no"), R"({"ok":false,"value":"no"})");
  // Invalid UTF-8 from a handler never breaks the reply.
  EXPECT_NO_THROW(bridge_reply(true, std::string("\xff\xfe")));
}

TEST(Bridge, ListenersPerWebView) {
  EventListeners l;
  auto a = l.listen(1, "voice-debug-entry", 10);
  auto b = l.listen(2, "voice-debug-entry", 11);
  l.listen(1, "other", 12);
  EXPECT_EQ(l.targets("voice-debug-entry").size(), 2u);
  // A listener is removed only when the id belongs to the view that asks; view 2 passes the id of
  // view 1, so both stay.
  l.unlisten(2, "voice-debug-entry", a);  // another view's id: nothing happens
  EXPECT_EQ(l.targets("voice-debug-entry").size(), 2u);
  l.unlisten(2, "voice-debug-entry", b);
  ASSERT_EQ(l.targets("voice-debug-entry").size(), 1u);
  EXPECT_EQ(l.targets("voice-debug-entry")[0].handler, 10u);
  // Forgetting a view drops its listeners for every event at once, here the remaining
  // "voice-debug-entry" one and "other".
  l.forget_webview(1);
  EXPECT_TRUE(l.targets("voice-debug-entry").empty());
  EXPECT_TRUE(l.targets("other").empty());
}

TEST(Bridge, EventNamesAndDeliveryScript) {
  // Letters, digits and the signs - : / _ are accepted. Quotes, spaces, semicolons, non-ASCII
  // letters and the empty name are refused.
  for (const char* good : {"voice-debug-entry", "a:b/c_d", "X9"}) EXPECT_TRUE(valid_event_name(good)) << good;
  for (const char* bad : {"", "a b", "a'b", "a\"b", "a;b", "ü"}) EXPECT_FALSE(valid_event_name(bad)) << bad;
  // The handler number is the first argument of the call and the listener id goes into the object.
  // The payload is written as JSON, so its double quote is escaped while the single quote and the
  // tag stay as they are.
  auto s = event_delivery_script(7, 3, "e", Json("</script>'\""));
  EXPECT_EQ(s, R"(window.__KEVRA_EVENT__ && window.__KEVRA_EVENT__(7, {"event":"e","id":3,"payload":"</script>'\""});)");
}

TEST(Origin, OwnOriginRule) {
  // After the host the address must end or go on with a slash, a question mark or a hash. A port,
  // a longer host name, another scheme or capitals in the scheme make it foreign.
  struct {
    const char* url;
    bool own;
  } cases[] = {
      {"kevra://localhost", true},
      {"kevra://localhost/", true},
      {"kevra://localhost/index.html", true},
      {"kevra://localhost?x", true},
      {"kevra://localhost#x", true},
      {"http://kevra.localhost/index.html", true},
      {"http://kevra.localhost", true},
      {"http://kevra.localhost:8080/", false},
      {"http://kevra.localhost.evil.test/", false},
      {"kevra://localhost.evil.test/", false},
      {"kevra://localhostx/", false},
      {"KEVRA://localhost/", false},
      {"https://kevra.localhost/", false},
      {"data:text/html,x", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_own_origin_url(c.url), c.own) << c.url;
}

TEST(Origin, GlobMatch) {
  // A star stands for a run of characters of any length, slashes included and possibly empty, and
  // the pattern must cover the whole text: "main" does not match "main2". In "a*b*c" the stars
  // take "XX" and "YY".
  EXPECT_TRUE(glob_match("https://*", "https://a.test/x"));
  EXPECT_TRUE(glob_match("main", "main"));
  EXPECT_TRUE(glob_match("*", ""));
  EXPECT_TRUE(glob_match("a*b*c", "aXXbYYc"));
  EXPECT_FALSE(glob_match("main", "main2"));
  EXPECT_FALSE(glob_match("https://*", "http://a.test"));
  EXPECT_FALSE(glob_match("a*b", "aXXc"));
}
