/*
 * Sorts addresses and hosts by byte tests, and uses GUri where an address has to be split into
 * parts. The longest path is parse_web_url: it cleans the text, checks the scheme, rewrites
 * special URLs into one shape for GUri, passes the host through browser_host and joins the parts
 * again. The loopback and sub-domain checks work on bare names and parse no URL. The functions
 * share no state, so they can be called in any order, and they report bad input as nullopt or
 * false.
 */
#include "shell/url.h"

#include <arpa/inet.h>
#include <gio/gio.h>
#include <glib.h>

#include <algorithm>
#include <memory>

namespace vantoria {
namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), ascii_lower);
  return out;
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Takes ownership of a GLib string.
std::string take_string(gchar* text) {
  // Null becomes an empty string, so a caller for whom null means failure has to test the pointer
  // before handing it over.
  std::string out = text != nullptr ? text : "";
  g_free(text);
  return out;
}

// The schemes whose URLs always have a host (WHATWG "special", file aside).
bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp";
}

// WHATWG's forbidden domain code points (ASCII part).
bool is_forbidden_in_domain(unsigned char c) {
  if (c <= 0x20 || c == 0x7f) return true;
  return std::string_view("#%/:<>?@[\\]^|").find(static_cast<char>(c)) != std::string_view::npos;
}

// A host whose last label is a number is an IPv4 address in the browser's
// reading, with the shorthand and hex/octal forms inet_aton also takes.
bool ends_in_number(std::string_view host) {
  // One trailing dot is ignored: "1.2.3.4." is judged by "4".
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  auto dot = host.rfind('.');
  std::string_view last = dot == std::string_view::npos ? host : host.substr(dot + 1);
  if (last.empty()) return false;
  if (std::all_of(last.begin(), last.end(), is_digit)) return true;
  if (last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X'))
    return std::all_of(last.begin() + 2, last.end(), [](char c) { return g_ascii_isxdigit(c); });
  return false;
}

// The host of a special URL as the browser serialises it, or nullopt when the
// browser refuses it.
std::optional<std::string> browser_host(const char* raw_host) {
  if (!raw_host || !*raw_host) return std::nullopt;
  std::string host = raw_host;
  // This test comes first because the domain check below refuses ":". The result has no brackets;
  // g_uri_join puts them back.
  if (host.find(':') != std::string::npos) {  // IPv6 literal (brackets removed by the parser)
    GInetAddress* address = g_inet_address_new_from_string(host.c_str());
    if (!address) return std::nullopt;
    std::string out = take_string(g_inet_address_to_string(address));
    g_object_unref(address);
    return out;
  }
  // Decoded once only. A "%" that is still there afterwards, as in "%2541" giving "%41", is
  // refused by the domain check.
  if (host.find('%') != std::string::npos) {
    gchar* decoded = g_uri_unescape_string(host.c_str(), nullptr);
    if (!decoded) return std::nullopt;
    host = take_string(decoded);
  }
  // Runs after decoding because escapes can hold UTF-8: "b%C3%BCcher.example" becomes
  // "bücher.example", then "xn--bcher-kva.example".
  if (!g_str_is_ascii(host.c_str())) {
    gchar* ascii = g_hostname_to_ascii(host.c_str());
    if (!ascii) return std::nullopt;
    host = take_string(ascii);
  }
  host = ascii_lowercase(host);
  // Has to follow the decoding, so that an escaped "/" or "@" is caught as well.
  for (unsigned char c : host)
    if (is_forbidden_in_domain(c)) return std::nullopt;
  if (ends_in_number(host)) {
    std::string numeric = host.back() == '.' ? host.substr(0, host.size() - 1) : host;
    in_addr address{};
    if (numeric.empty() || inet_aton(numeric.c_str(), &address) == 0) return std::nullopt;
    char text[INET_ADDRSTRLEN];
    if (!inet_ntop(AF_INET, &address, text, sizeof text)) return std::nullopt;
    return std::string(text);
  }
  return host;
}

bool is_loopback_name(std::string_view name) {
  // The length test makes this a whole-name match and keeps the comparison inside the view, which
  // need not end in NUL.
  return name == "127.0.0.1" || (name.size() == 9 && g_ascii_strncasecmp(name.data(), "localhost", 9) == 0);
}

using UriPtr = std::unique_ptr<GUri, decltype(&g_uri_unref)>;

}  // namespace

bool is_own_origin_url(std::string_view url) {
  for (std::string_view origin : {kOwnOrigin, std::string_view("http://kevra.localhost")}) {
    if (url.substr(0, origin.size()) != origin) continue;
    if (url.size() == origin.size()) return true;
    char next = url[origin.size()];
    if (next == '/' || next == '?' || next == '#') return true;
  }
  return false;
}

std::string resolve_window_url(std::string_view url) {
  if (url.find("://") != std::string_view::npos || url.starts_with("data:") || url.starts_with("about:"))
    return std::string(url);
  std::string path(url);
  if (path.empty() || path.front() != '/') path = "/" + path;
  return std::string(kOwnOrigin) + path;
}

bool has_web_prefix(std::string_view url) { return url.starts_with("http://") || url.starts_with("https://"); }

std::optional<WebUrl> parse_web_url(std::string_view text) {
  // The browser's preparation: leading and trailing C0 controls and spaces are
  // dropped, tabs and newlines anywhere are removed.
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  std::string input;
  for (char c : text)
    if (c != '\t' && c != '\n' && c != '\r') input.push_back(c);

  // An absolute URL starts with a scheme; there is no base to resolve against.
  size_t colon = input.find(':');
  // Success does not mean a web address: "localhost:8080" passes with the scheme "localhost", so
  // callers have to look at the scheme.
  if (colon == std::string::npos || colon == 0 || !is_alpha(input[0])) return std::nullopt;
  for (size_t i = 1; i < colon; ++i) {
    char c = input[i];
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  std::string scheme = ascii_lowercase(input.substr(0, colon));
  bool special = is_special_scheme(scheme);
  if (special) {
    // Special URLs read "\" as "/" before the query, and any run of slashes
    // after the scheme introduces the host.
    std::string rest = input.substr(colon + 1);
    size_t end = rest.find_first_of("?#");
    std::replace(rest.begin(), end == std::string::npos ? rest.end() : rest.begin() + static_cast<long>(end), '\\',
                 '/');
    size_t start = rest.find_first_not_of('/');
    input = scheme + "://" + (start == std::string::npos ? std::string() : rest.substr(start));
  }

  auto flags = static_cast<GUriFlags>(G_URI_FLAGS_PARSE_RELAXED | G_URI_FLAGS_ENCODED | G_URI_FLAGS_SCHEME_NORMALIZE);
  UriPtr uri(g_uri_parse(input.c_str(), flags, nullptr), &g_uri_unref);
  if (!uri) return std::nullopt;
  WebUrl out;
  out.scheme = scheme;
  // Other schemes, "file" among them, may lack a host, so theirs is not checked or rewritten.
  if (!special) {
    out.href = take_string(g_uri_to_string(uri.get()));
    return out;
  }
  auto host = browser_host(g_uri_get_host(uri.get()));
  if (!host) return std::nullopt;
  std::string path = g_uri_get_path(uri.get());
  if (path.empty()) path = "/";
  out.href = take_string(g_uri_join(flags, scheme.c_str(), g_uri_get_userinfo(uri.get()), host->c_str(),
                                    g_uri_get_port(uri.get()), path.c_str(), g_uri_get_query(uri.get()),
                                    g_uri_get_fragment(uri.get())));
  return out;
}

std::optional<std::string> uri_host(std::string_view url) {
  // GUri needs NUL-terminated text, which a view does not promise. The host does not go through
  // browser_host, so numeric shorthand is not rewritten.
  std::string text(url);
  UriPtr uri(g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr), &g_uri_unref);
  if (!uri) return std::nullopt;
  const char* host = g_uri_get_host(uri.get());
  if (host == nullptr || *host == '\0') return std::nullopt;
  return std::string(host);
}

bool is_domain_or_subdomain(std::string_view name, std::string_view domain) {
  if (name == domain) return true;
  // For "example.com", "a.example.com" has the dot at index 13 - 11 - 1 = 1, while
  // "notexample.com" has "t" at index 2. The size test comes first to keep that index from
  // wrapping. Case counts.
  return name.size() > domain.size() && name.ends_with(domain) && name[name.size() - domain.size() - 1] == '.';
}

bool loopback_host_allowed(std::optional<std::string_view> host) {
  if (!host) return true;
  std::string_view name = *host;
  // "localhost:8080" splits into "localhost" and "8080". "localhost:" fails on its empty port, and
  // "[::1]:80" fails later because "[::1]" is not an accepted name.
  auto colon = name.rfind(':');
  if (colon != std::string_view::npos) {
    std::string_view port = name.substr(colon + 1);
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos) {
      return false;
    }
    name = name.substr(0, colon);
  }
  return is_loopback_name(name);
}

std::string percent_encode_all(std::string_view bytes) {
  return take_string(g_uri_escape_bytes(reinterpret_cast<const guint8*>(bytes.data()), bytes.size(), nullptr));
}

std::optional<std::string> percent_decode_path(std::string_view path) {
  if (path.empty()) return std::string();
  // No character is barred from being escaped, so "%2e%2e%2f" comes out as "../"; checks on path
  // segments belong on the result.
  GBytes* decoded = g_uri_unescape_bytes(path.data(), static_cast<gssize>(path.size()), nullptr, nullptr);
  if (decoded == nullptr) return std::nullopt;
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(decoded, &size));
  std::string out(data != nullptr ? data : "", size);
  g_bytes_unref(decoded);
  // Explicit length: a decoded NUL byte fails the check as well.
  if (!g_utf8_validate(out.data(), static_cast<gssize>(out.size()), nullptr)) return std::nullopt;
  return out;
}

}  // namespace vantoria
