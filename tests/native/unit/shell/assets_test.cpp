// Request paths to table keys, and content types.
#include <gtest/gtest.h>

#include "shell/assets.h"

using namespace vantoria;

TEST(Assets, CandidateKeys) {
  using V = std::vector<std::string>;
  EXPECT_EQ(candidate_keys(""), (V{"/index.html", "/index.html.html", "/index.html/index.html", "/index.html"}));
  EXPECT_EQ(candidate_keys("/"), candidate_keys(""));
  EXPECT_EQ(candidate_keys("/invite/abcd/"), (V{"/invite/abcd", "/invite/abcd.html", "/invite/abcd/index.html", "/index.html"}));
  EXPECT_EQ(candidate_keys("/assets/User%20Moved-1.ogg")[0], "/assets/User Moved-1.ogg");
  EXPECT_EQ(candidate_keys("/a%2Fb")[0], "/a/b");
  EXPECT_EQ(candidate_keys("/bad%2"), V{"/index.html"});
  EXPECT_EQ(candidate_keys("/bad%zz"), V{"/index.html"});
  EXPECT_EQ(candidate_keys("/%c3%28"), V{"/index.html"});  // not UTF-8
  EXPECT_EQ(candidate_keys("/%C3%BC")[0], "/\xC3\xBC");
  EXPECT_EQ(candidate_keys("/invite/assets/index-1.js"),
            (V{"/invite/assets/index-1.js", "/invite/assets/index-1.js.html", "/invite/assets/index-1.js/index.html",
               "/assets/index-1.js", "/index.html"}));
}

TEST(Assets, ContentTypeBySignatureThenExtension) {
  struct {
    const char* key;
    std::string bytes;
    const char* type;
  } cases[] = {
      {"/a.bin", "\x89PNG\r\n", "image/png"},
      {"/a.png", "<svg/>", "image/png"},
      {"/favicon.ico", std::string("\0\0\1\0", 4), "image/x-icon"},
      {"/x", "OggS....", "audio/ogg"},
      {"/x.mp3", "ID3....", "audio/mpeg"},
      {"/x.mp3", "\xff\xfb\x90", "audio/mpeg"},
      {"/rnnoise.wasm", std::string("\0asm\1\0\0\0", 8), "application/wasm"},
      {"/a.js.gz", "\x1f\x8b\x08", "application/gzip"},
      {"/a.js", "export {}", "text/javascript"},
      {"/a.css", "body{}", "text/css"},
      {"/index.html", "<!doctype html>", "text/html"},
      {"/favicon.svg", "<svg/>", "image/svg+xml"},
      {"/site.webmanifest", "{}", "application/manifest+json"},
      {"/a.json", "{}", "application/json"},
      {"/a.unknown", "zzz", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(content_type_for(c.key, c.bytes), c.type) << c.key;
}
