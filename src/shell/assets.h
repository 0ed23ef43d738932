#pragma once
// Lookup and decoding of the embedded asset table, and the rules that turn a
// request path of the application's own origin into a table key.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/context.h"
#include "shell/url.h"  // percent_decode_path

namespace vantoria {

const AssetEntry* find_asset(std::span<const AssetEntry> table, std::string_view key);

// Decodes the whole Brotli stream of an entry. Nothing when the stream is damaged.
std::optional<std::string> decode_asset(const AssetEntry& entry, const std::uint8_t* blob);

// The candidate keys for a request path (query and fragment already removed),
// in the order they are tried; the last is always "/index.html". A build file
// asked for below a client route ("/invite/x/assets/a.js") is tried as
// "/assets/a.js" before the page.
std::vector<std::string> candidate_keys(std::string_view path);

struct ServedAsset {
  std::string key;
  std::string bytes;
  std::string content_type;
};

enum class ServeError { none, damaged };

// Answers a request path from the table. A key that exists but does not decode
// is an error, never the page in its place.
struct ServeResult {
  std::optional<ServedAsset> asset;
  ServeError error = ServeError::none;
  std::string damaged_key;
};
ServeResult serve_asset(const Context& context, std::string_view request_path);

// Hands back the whole pages of [data, data + size), data that has been read
// and is not needed again soon (the program's read-only data: a page of it
// read once stays in the process's memory for good otherwise). Nothing is
// lost: the kernel reclaims the pages as it would under pressure, and a page
// is read back when next touched.
void release_read_only(const void* data, std::size_t size);

// Content type by signature where one is known, else by extension.
std::string content_type_for(std::string_view key, std::string_view bytes);

}  // namespace vantoria
