#pragma once
// Every URL, origin and host rule of the program in one place, on GLib's GUri
// where a parser is needed. The web-address rules follow the browser's own URL
// parser (WHATWG); their case table (tests/native/unit/app/web_url_cases.json)
// is checked here and against the web view.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantoria {

inline constexpr std::string_view kOwnOrigin = "kevra://localhost";

// True when the address is of the application's own origin: "kevra://localhost"
// or its alias "http://kevra.localhost", followed by the end, "/", "?" or "#".
// A plain byte test: nothing is parsed or lower-cased.
bool is_own_origin_url(std::string_view url);

// A window's address: absolute addresses (with "://", "data:" or "about:") as
// they are, anything else as a path of the application's own origin.
std::string resolve_window_url(std::string_view url);

// True when the text starts with "http://" or "https://", byte for byte
// (nothing parsed, trimmed or lower-cased).
bool has_web_prefix(std::string_view url);

// An absolute address parsed the way the web view parses it (WHATWG URL):
// its scheme in lower case and its normalised form.
struct WebUrl {
  std::string scheme;
  std::string href;
};
// nullopt when the text is not an absolute URL.
std::optional<WebUrl> parse_web_url(std::string_view text);

// The host of an absolute URI as GUri reads it (strict); nullopt when the text
// does not parse or has no host.
std::optional<std::string> uri_host(std::string_view url);

// True when `name` is `domain` or a sub-domain of it (a longer name ending in
// "." + domain), never a longer name that merely ends with it.
bool is_domain_or_subdomain(std::string_view name, std::string_view domain);

// The loopback Host-header rule of local servers: no header, or "127.0.0.1" or
// "localhost" (any case), with at most a numeric port of up to five digits.
// `host` is the header's value; nullopt when the request carried none.
bool loopback_host_allowed(std::optional<std::string_view> host);

// Percent-encodes every byte but the unreserved ones (letters, digits, "-._~").
std::string percent_encode_all(std::string_view bytes);

// Percent-decodes a path. Nothing for a bad escape or bytes that are not UTF-8.
std::optional<std::string> percent_decode_path(std::string_view path);

}  // namespace vantoria
