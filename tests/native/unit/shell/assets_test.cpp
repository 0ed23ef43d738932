// Request paths to table keys, content types, and read-only data handed back.
#include <gtest/gtest.h>

#include "shell/assets.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace vantoria;

TEST(Assets, CandidateKeys) {
  using V = std::vector<std::string>;
  // An empty path stands for /index.html. Each path then gives the key itself, the key with
  // ".html" added, the key as a folder with its index page, and last the general fallback. The
  // fallback is added even when it repeats the first key, as here.
  EXPECT_EQ(candidate_keys(""), (V{"/index.html", "/index.html.html", "/index.html/index.html", "/index.html"}));
  EXPECT_EQ(candidate_keys("/"), candidate_keys(""));
  // The trailing slash is dropped before the keys are built, so no key contains a double slash.
  EXPECT_EQ(candidate_keys("/invite/abcd/"), (V{"/invite/abcd", "/invite/abcd.html", "/invite/abcd/index.html", "/index.html"}));
  EXPECT_EQ(candidate_keys("/assets/User%20Moved-1.ogg")[0], "/assets/User Moved-1.ogg");
  // Escapes are decoded before the keys are built, so an encoded slash ends up as an ordinary
  // separator.
  EXPECT_EQ(candidate_keys("/a%2Fb")[0], "/a/b");
  // A path that cannot be decoded gives the fallback alone: here a cut-off escape, then one with
  // digits that are not hexadecimal, then bytes where 0xC3 opens a two-byte character but 0x28
  // cannot continue it.
  EXPECT_EQ(candidate_keys("/bad%2"), V{"/index.html"});
  EXPECT_EQ(candidate_keys("/bad%zz"), V{"/index.html"});
  EXPECT_EQ(candidate_keys("/%c3%28"), V{"/index.html"});  // not UTF-8
  EXPECT_EQ(candidate_keys("/%C3%BC")[0], "/\xC3\xBC");
  // A page below /invite/ that asks for a relative "assets/..." address ends up under
  // /invite/assets/. The key starting at /assets/ is therefore tried as well, just before the
  // fallback.
  EXPECT_EQ(candidate_keys("/invite/assets/index-1.js"),
            (V{"/invite/assets/index-1.js", "/invite/assets/index-1.js.html", "/invite/assets/index-1.js/index.html",
               "/assets/index-1.js", "/index.html"}));
}

TEST(Assets, ContentTypeBySignatureThenExtension) {
  // Known leading bytes win over the extension, so PNG data named a.bin is image/png; the
  // extension decides only when no signature fits, so SVG text named a.png is image/png too. The
  // bytes are a std::string because some signatures start with a zero byte, which needs an
  // explicit length.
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

// Data handed back reads the same afterwards, whether it lies in memory of the process's own (a heap buffer, as in
// these tests) or in a private read-only mapping of a file (the program's own data), and whatever its alignment.
TEST(Assets, ReleasedReadOnlyDataReadsTheSame) {
  const long page = sysconf(_SC_PAGESIZE);
  // With 4096-byte pages this is 20603 bytes, so even a range that starts off a page boundary
  // holds at least four whole pages, with partial ones at its ends.
  std::vector<std::uint8_t> bytes(5 * page + 123);
  // The pattern has a single zero in every 256 bytes, so a page that came back cleared would
  // differ from the copy.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + 7);
  const auto want = bytes;
  release_read_only(bytes.data() + 7, bytes.size() - 7);
  EXPECT_EQ(bytes, want);

  char path[] = "/tmp/vantoria-release-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // The name is removed at once; the open descriptor keeps the file usable, and nothing is left in
  // /tmp if a later check fails.
  unlink(path);
  ASSERT_EQ(write(fd, want.data(), want.size()), static_cast<ssize_t>(want.size()));
  void* mapped = mmap(nullptr, want.size(), PROT_READ, MAP_PRIVATE, fd, 0);
  // The mapping holds the file by itself, so the descriptor is no longer needed.
  close(fd);
  ASSERT_NE(mapped, MAP_FAILED);
  const auto* file = static_cast<const std::uint8_t*>(mapped);
  // This comparison also reads every page into memory before the release, so that the second one
  // shows the data can be read back afterwards.
  EXPECT_TRUE(std::equal(want.begin(), want.end(), file));
  release_read_only(file, want.size());
  EXPECT_TRUE(std::equal(want.begin(), want.end(), file));
  munmap(mapped, want.size());
}
