/*
 * Turns a request path into decoded bytes and a content type from the embedded table. serve_asset
 * is the way in: it takes the keys from candidate_keys in order, looks each up with find_asset,
 * and stops at the first one the table holds, whether or not its stream decodes. The stream is
 * unpacked afresh for each request; the content type alone is remembered, in a map shared by the
 * worker threads. release_read_only stands apart from this path and works on plain memory ranges.
 */
#include "shell/assets.h"

#include <brotli/decode.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>

namespace vantoria {

const AssetEntry* find_asset(std::span<const AssetEntry> table, std::string_view key) {
  // The binary search needs the table sorted by key in string_view order; in an unsorted table a
  // key that exists could be missed.
  auto it = std::lower_bound(table.begin(), table.end(), key,
                             [](const AssetEntry& e, std::string_view k) { return e.key < k; });
  // The search gives the first key not less than the wanted one, which may be a different key, so
  // equality is checked too.
  if (it == table.end() || it->key != key) return nullptr;
  return &*it;
}

void release_read_only(const void* data, std::size_t size) {
  static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  // The start is rounded up and the end down, so a page shared with neighbouring data is left
  // alone. With 4096-byte pages, start 5000 and size 10000 give 8192 to 12288: one page. Size 100
  // gives an end of 4096, below the begin, and nothing is done.
  const std::uintptr_t begin = (start + page - 1) & ~(page - 1);
  const std::uintptr_t end = (start + size) & ~(page - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_PAGEOUT);
}

std::optional<std::string> decode_asset(const AssetEntry& entry, const std::uint8_t* blob) {
  std::string out(entry.raw_size, '\0');
  size_t decoded = out.size();
  auto result = BrotliDecoderDecompress(entry.compressed_size, blob + entry.offset, &decoded,
                                        reinterpret_cast<std::uint8_t*>(out.data()));
  // The decoder overwrites decoded with the number of bytes it wrote, so a valid stream shorter
  // than raw_size counts as damaged as well.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != entry.raw_size) return std::nullopt;
  return out;
}

std::vector<std::string> candidate_keys(std::string_view raw) {
  std::string_view path = raw;
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  auto decoded = percent_decode_path(path);
  if (!decoded) return {"/index.html"};  // a path that cannot be decoded names no asset
  std::string p = *decoded;
  if (p.empty()) {
    p = "index.html";
  } else if (p.front() == '/') {
    p.erase(0, 1);
  }
  std::vector<std::string> keys = {"/" + p, "/" + p + ".html", "/" + p + "/index.html"};
  // The page's URLs are relative ("./assets/..."): a page reloaded on a client
  // route such as "/invite/abcd" asks for "/invite/assets/...". Those name the
  // same build files.
  if (auto nested = p.rfind("/assets/"); nested != std::string::npos) keys.push_back(p.substr(nested));
  keys.push_back("/index.html");
  return keys;
}

static bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string content_type_for(std::string_view key, std::string_view b) {
  auto starts = [&](std::string_view sig) { return b.size() >= sig.size() && b.substr(0, sig.size()) == sig; };
  if (starts("\x89PNG")) return "image/png";
  // The length is given because the literal holds zero bytes; built from the pointer alone, the
  // view would end before the first one.
  if (starts(std::string_view("\x00\x00\x01\x00", 4))) return "image/x-icon";
  if (starts("OggS")) return "audio/ogg";
  // Without an ID3 tag, an MPEG audio frame is known by its first eleven bits being set. JPEG data
  // also begins with 0xFF, but its 0xD8 masked with 0xE0 gives 0xC0, so it passes on to its own
  // test below.
  if (starts("ID3") || (b.size() >= 2 && static_cast<unsigned char>(b[0]) == 0xFF &&
                        (static_cast<unsigned char>(b[1]) & 0xE0) == 0xE0))
    return "audio/mpeg";
  if (starts(std::string_view("\0asm", 4))) return "application/wasm";
  if (starts("\x1f\x8b")) return "application/gzip";
  // RIFF is a container for several formats, so the form name at offset 8 decides.
  if (starts("RIFF") && b.size() >= 12 && b.substr(8, 4) == "WEBP") return "image/webp";
  if (starts("GIF8")) return "image/gif";
  if (starts("\xff\xd8\xff")) return "image/jpeg";
  static const std::pair<std::string_view, std::string_view> by_ext[] = {
      {".js", "text/javascript"},     {".mjs", "text/javascript"},
      {".css", "text/css"},           {".html", "text/html"},
      {".svg", "image/svg+xml"},      {".webmanifest", "application/manifest+json"},
      {".json", "application/json"},  {".wasm", "application/wasm"},
      {".png", "image/png"},          {".ico", "image/x-icon"},
      {".ogg", "audio/ogg"},          {".mp3", "audio/mpeg"},
      {".woff2", "font/woff2"},       {".woff", "font/woff"},
      {".txt", "text/plain"},         {".br", "application/octet-stream"},
  };
  for (const auto& [ext, type] : by_ext)
    if (ends_with(key, ext)) return std::string(type);
  return "application/octet-stream";
}

// The table is fixed at build time, so an asset's content type is worked out from its bytes once, at its first
// serving, and kept for the life of the process. Requests are answered on worker threads, hence the lock. An asset
// is known by its compressed stream (where it starts in the blob, and its sizes) and its key.
static std::string cached_content_type(const Context& context, const AssetEntry& entry, std::string_view bytes) {
  using Asset = std::tuple<const std::uint8_t*, std::uint32_t, std::uint32_t, std::string>;
  static std::mutex lock;
  static std::map<Asset, std::string> known;
  Asset asset{context.blob + entry.offset, entry.compressed_size, entry.raw_size, std::string(entry.key)};
  std::lock_guard hold(lock);
  auto it = known.find(asset);
  if (it == known.end()) it = known.emplace(asset, content_type_for(entry.key, bytes)).first;
  return it->second;
}

ServeResult serve_asset(const Context& context, std::string_view request_path) {
  ServeResult result;
  for (const auto& key : candidate_keys(request_path)) {
    const AssetEntry* entry = find_asset(context.assets, key);
    if (!entry) continue;
    auto bytes = decode_asset(*entry, context.blob);
    if (!bytes) {
      result.error = ServeError::damaged;
      result.damaged_key = key;
      return result;
    }
    auto type = cached_content_type(context, *entry, *bytes);
    // The type was worked out from the bytes above; moving them out has to come after that.
    result.asset = ServedAsset{key, std::move(*bytes), std::move(type)};
    return result;
  }
  return result;
}

}  // namespace vantoria
