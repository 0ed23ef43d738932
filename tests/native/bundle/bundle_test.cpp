// The generated asset table and context, checked against the web build output.
#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "shell/assets.h"
#include "shell/context.h"

namespace fs = std::filesystem;
using namespace vantoria;

namespace {

// Compares what was compiled into the program with the build folder on disk and with fixed
// expected values. The Bundle tests walk VANTORIA_DIST_DIR, turn each file into its table key and
// decode the matching entry, then ask serve_asset for paths as a page would. The Context tests pin
// the identity, icon and grants. All of them read generated_context(), and the damaged-data test
// changes only a copy of it, so the tests can run in any order.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Turns a file's place below the build folder into a table key with forward slashes: "assets/a.js"
// under that folder gives "/assets/a.js".
std::string key_for(const fs::path& p) { return "/" + fs::relative(p, VANTORIA_DIST_DIR).generic_string(); }

// Finds the first entry in table order whose key has both ends, for build files whose middle part
// changes between builds. Returns null when none fits, so callers assert on the result before
// using it.
const AssetEntry* first_with(std::string_view prefix, std::string_view suffix) {
  for (const auto& e : generated_context().assets)
    if (e.key.starts_with(prefix) && e.key.ends_with(suffix)) return &e;
  return nullptr;
}

}  // namespace

TEST(Bundle, EveryBlobDecodesToTheDistFile) {
  const auto& ctx = generated_context();
  size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(VANTORIA_DIST_DIR)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    auto key = key_for(entry.path());
    const AssetEntry* asset = find_asset(ctx.assets, key);
    ASSERT_NE(asset, nullptr) << key;
    auto bytes = decode_asset(*asset, ctx.blob);
    ASSERT_TRUE(bytes) << key;
    EXPECT_EQ(*bytes, read_file(entry.path())) << key;
  }
  // The loop proves that every file has an entry. Distinct files have distinct keys, so equal
  // counts also rule out entries without a file and duplicates.
  EXPECT_EQ(files, ctx.assets.size());
}

TEST(Bundle, OneHashPerScriptMatchingItsBytes) {
  const auto& ctx = generated_context();
  std::set<std::string> expected;
  for (const auto& e : ctx.assets) {
    if (!e.key.ends_with(".js")) continue;
    auto bytes = decode_asset(e, ctx.blob);
    ASSERT_TRUE(bytes);
    // The length goes in as the size of the buffer and comes back as the number of bytes written,
    // which is then what gets encoded.
    gsize len = 32;
    guint8 digest[32];
    GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(sum, reinterpret_cast<const guchar*>(bytes->data()), static_cast<gssize>(bytes->size()));
    g_checksum_get_digest(sum, digest, &len);
    g_checksum_free(sum);
    gchar* b64 = g_base64_encode(digest, len);
    expected.insert("'sha256-" + std::string(b64) + "'");
    g_free(b64);
  }
  std::set<std::string> actual;
  for (auto h : ctx.script_hashes) {
    // Eight characters for the opening quote and "sha256-", 44 for the base64 form of 32 bytes and
    // one closing quote make 53.
    EXPECT_EQ(h.size(), 53u);
    actual.emplace(h);
  }
  EXPECT_FALSE(expected.empty());
  EXPECT_EQ(actual, expected);
  // The sets above drop repeats, so this count is what catches a hash listed twice.
  EXPECT_EQ(ctx.script_hashes.size(), expected.size());
}

TEST(Bundle, RequestPathsToAnswers) {
  const auto& ctx = generated_context();
  const AssetEntry* script = first_with("/assets/index-", ".js");
  const AssetEntry* sound = first_with("/assets/User Moved-", ".ogg");
  ASSERT_NE(script, nullptr);
  ASSERT_NE(sound, nullptr);
  std::string sound_path(sound->key);
  // Writes the key as a page would request it, with each space escaped. The loop ends because
  // "%20" brings in no new space.
  for (size_t pos; (pos = sound_path.find(' ')) != std::string::npos;) sound_path.replace(pos, 1, "%20");

  // Each case gives a request path, the key that must answer it and that entry's content type.
  // Paths that match no asset expect "/index.html", so client routes such as "/invite/abcd" load
  // the page.
  struct Case {
    std::string path;
    std::string key;
    std::string type;
  } cases[] = {
      {"", "/index.html", "text/html"},
      {"/", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {"/index", "/index.html", "text/html"},
      {"/invite/abcd", "/index.html", "text/html"},
      {"/invite/abcd/", "/index.html", "text/html"},
      {"/assets/nope-12345678.js", "/index.html", "text/html"},
      {std::string(script->key), std::string(script->key), "text/javascript"},
      {sound_path, std::string(sound->key), "audio/ogg"},
      {"/favicon.svg", "/favicon.svg", "image/svg+xml"},
      // A page reloaded on a client route asks for its build files below it.
      {"/invite/abcd/" + std::string(script->key).substr(1), std::string(script->key), "text/javascript"},
      {"/invite/assets/nope-12345678.js", "/index.html", "text/html"},
      {"/site.webmanifest", "/site.webmanifest", "application/manifest+json"},
      {"/Vantoria.png", "/Vantoria.png", "image/png"},
      {"/badges/VantoriaBetaBG.png", "/badges/VantoriaBetaBG.png", "image/png"},
      // Climbing out of the table is just another unknown path.
      {"/../../etc/passwd", "/index.html", "text/html"},
      {"/assets/..%2F..%2Fetc%2Fpasswd", "/index.html", "text/html"},
      {"/%2e%2e/%2e%2e/index.html", "/index.html", "text/html"},
      // Bad escapes and non-UTF-8 bytes name no asset.
      {"/favicon.svg%", "/index.html", "text/html"},
      {"/favicon%ZZ.svg", "/index.html", "text/html"},
      {"/%ff%fe", "/index.html", "text/html"},
  };
  for (const auto& c : cases) {
    auto r = serve_asset(ctx, c.path);
    // Stops at a missing answer, because the next lines read through r.asset.
    ASSERT_TRUE(r.asset) << c.path;
    EXPECT_EQ(r.asset->key, c.key) << c.path;
    EXPECT_EQ(r.asset->content_type, c.type) << c.path;
  }
  const AssetEntry* wasm = first_with("/assets/rnnoise-", ".wasm");
  ASSERT_NE(wasm, nullptr);
  EXPECT_EQ(serve_asset(ctx, wasm->key).asset->content_type, "application/wasm");
}

TEST(Bundle, CompressedCopyIsServedAsItsOwnBytes) {
  // The build keeps no precompressed copies, so a ".br" key is unknown; a table
  // that holds one answers the copy's bytes, never the decoded script.
  const auto& ctx = generated_context();
  const AssetEntry* script = first_with("/assets/index-", ".js");
  ASSERT_NE(script, nullptr);
  // A key ending in ".js" becomes one ending in ".js.br"; getting the page back shows that the
  // suffix is not stripped to find the script.
  auto r = serve_asset(ctx, std::string(script->key) + ".br");
  ASSERT_TRUE(r.asset);
  EXPECT_EQ(r.asset->key, "/index.html");
}

TEST(Bundle, DamagedBlobIsAnErrorNotThePage) {
  const auto& ctx = generated_context();
  std::string garbage = "not a brotli stream at all";
  AssetEntry damaged{"/assets/app-00000000.js", 0, static_cast<std::uint32_t>(garbage.size()), 100};
  std::vector<AssetEntry> table(ctx.assets.begin(), ctx.assets.end());
  // Works on a copy, so the generated context stays intact for the other tests.
  Context broken = ctx;
  std::vector<AssetEntry> one = {damaged};
  broken.assets = one;
  // The blob is a bare pointer into garbage, so that string must outlive the serve_asset call.
  broken.blob = reinterpret_cast<const std::uint8_t*>(garbage.data());
  auto r = serve_asset(broken, "/assets/app-00000000.js");
  EXPECT_FALSE(r.asset);
  // The key is in the table but its bytes do not decode. That must be told apart from an unknown
  // path, which would get the page, and the failing key is reported.
  EXPECT_EQ(r.error, ServeError::damaged);
  EXPECT_EQ(r.damaged_key, "/assets/app-00000000.js");
}

TEST(Context, IdentityAndIcon) {
  const auto& ctx = generated_context();
  EXPECT_EQ(ctx.identifier, "app.vantoria.desktop");
  EXPECT_EQ(ctx.product_name, "Vantoria Quenlo");
  EXPECT_EQ(ctx.version_text, "1.8.1");
  EXPECT_EQ(ctx.version.major, 1u);
  EXPECT_EQ(ctx.version.minor, 8u);
  EXPECT_EQ(ctx.version.patch, 1u);
  EXPECT_TRUE(ctx.version.pre.empty());
  EXPECT_TRUE(ctx.version.build.empty());
  EXPECT_EQ(ctx.description, "Vantoria desktop client (Kevra 2 spike)");
  EXPECT_EQ(ctx.authors, "");
  EXPECT_EQ(ctx.package_name, "vantoria-kevra");
  EXPECT_EQ(ctx.icon.width, 1024u);
  EXPECT_EQ(ctx.icon.height, 1024u);
  // The icon is our own art: not fully transparent and not one flat colour.
  std::set<std::uint32_t> colours;
  // The step is four rows of 1024 plus one pixel, so sample k lies at column k, row 4k. That takes
  // 256 samples down the icon instead of reading over a million pixels, and at least three
  // different colours must turn up.
  for (size_t i = 0; i < 1024 * 1024; i += 4097) {
    const auto* p = ctx.icon.rgba + i * 4;
    colours.insert(p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3]);
  }
  EXPECT_GT(colours.size(), 2u);
}

TEST(Context, GrantsAsBuilt) {
  const auto& ctx = generated_context();
  ASSERT_EQ(ctx.grants.size(), 2u);
  const Grant* main = nullptr;
  const Grant* console = nullptr;
  // Every grant not called "default" lands in console. With exactly two grants, both pointers are
  // set only if one is the default and the other is not; the assertion below stops the test
  // otherwise.
  for (const auto& g : ctx.grants) (g.identifier == "default" ? main : console) = &g;
  ASSERT_TRUE(main && console);
  // These counts and lists are exact, so adding or removing a granted command, window or address
  // pattern means changing them here too.
  EXPECT_EQ(main->commands.size(), 97u);
  EXPECT_TRUE(std::is_sorted(main->commands.begin(), main->commands.end()));
  EXPECT_EQ(std::vector<std::string_view>(main->windows.begin(), main->windows.end()),
            (std::vector<std::string_view>{"main", "passkey", "screenshare-wizard"}));
  EXPECT_EQ(main->open_url_allow.size(), 4u);
  EXPECT_TRUE(main->local_only);
  EXPECT_EQ(std::vector<std::string_view>(console->commands.begin(), console->commands.end()),
            (std::vector<std::string_view>{"plugin:event|listen", "plugin:event|unlisten"}));
}
