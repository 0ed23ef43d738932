// The passkey window, the stand-alone screen-share wizard window and the two
// commands that open them.
#include "lib/windows.h"

#include <arpa/inet.h>
#include <gio/gio.h>
#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "lib/args.h"
#include "lib/handlers.h"
#include "lib/page_api.h"

namespace vantoria {
namespace {

constexpr std::array<unsigned char, 3> kWindowBackground = {30, 31, 34};  // #1e1f22
constexpr unsigned kPasskeyReopenDelayMs = 80;

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), ascii_lower);
  return out;
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The schemes whose URLs always have a host (WHATWG "special", file aside).
bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp";
}

// WHATWG's forbidden domain code points (ASCII part).
bool is_forbidden_in_domain(unsigned char c) {
  // Control characters and spaces can still turn up here, because percent-decoding in browser_host
  // may bring them in.
  if (c <= 0x20 || c == 0x7f) return true;
  return std::string_view("#%/:<>?@[\\]^|").find(static_cast<char>(c)) != std::string_view::npos;
}

// A host whose last label is a number is an IPv4 address in the browser's
// reading, with the shorthand and hex/octal forms inet_aton also takes.
bool ends_in_number(std::string_view host) {
  // One trailing dot does not start a new label: "1.2.3.4." still ends in "4".
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  auto dot = host.rfind('.');
  std::string_view last = dot == std::string_view::npos ? host : host.substr(dot + 1);
  if (last.empty()) return false;
  if (std::all_of(last.begin(), last.end(), is_digit)) return true;
  // A bare "0x" counts as a number too, since all_of is true for the empty rest.
  if (last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X'))
    return std::all_of(last.begin() + 2, last.end(), [](char c) { return g_ascii_isxdigit(c); });
  return false;
}

// The host of a special URL as the browser serialises it, or nullopt when the
// browser refuses it.
std::optional<std::string> browser_host(const char* raw_host) {
  // The order of the steps matters: escapes are decoded, non-ASCII names get their ASCII form,
  // case is folded, and only then are the characters checked. An escaped slash as in "a%2Fb"
  // therefore becomes "a/b" and is refused.
  if (!raw_host || !*raw_host) return std::nullopt;
  std::string host = raw_host;
  if (host.find(':') != std::string::npos) {  // IPv6 literal (brackets removed by the parser)
    GInetAddress* address = g_inet_address_new_from_string(host.c_str());
    if (!address) return std::nullopt;
    // Parsing and printing again gives each address one spelling: "0:0:0:0:0:0:0:1" becomes "::1".
    gchar* text = g_inet_address_to_string(address);
    std::string out = text;
    g_free(text);
    g_object_unref(address);
    return out;
  }
  if (host.find('%') != std::string::npos) {
    // The result is null for a broken escape such as "%zz", and the host is then refused.
    gchar* decoded = g_uri_unescape_string(host.c_str(), nullptr);
    if (!decoded) return std::nullopt;
    host = decoded;
    g_free(decoded);
  }
  if (!g_str_is_ascii(host.c_str())) {
    gchar* ascii = g_hostname_to_ascii(host.c_str());
    if (!ascii) return std::nullopt;
    host = ascii;
    g_free(ascii);
  }
  host = ascii_lowercase(host);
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

void print_line(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

Json failure(const char* reason, std::optional<std::string> message = std::nullopt) {
  Json out{{"ok", false}, {"reason", reason}};
  if (message) out["message"] = *message;
  return out;
}

}  // namespace

// Null and text that is not valid UTF-8 count as false. Case is ignored but blanks are not
// trimmed: "YES" is true, " yes" is not.
bool flag_value_is_true(const char* value) {
  if (value == nullptr) return false;
  std::string_view text(value);
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return false;
  std::string lower = ascii_lowercase(text);
  return lower == "1" || lower == "on" || lower == "yes" || lower == "true";
}

bool env_flag_is_true(const char* name) { return flag_value_is_true(std::getenv(name)); }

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
  // The colon tests stand first, so input[0] is known to exist when it is read.
  if (colon == std::string::npos || colon == 0 || !is_alpha(input[0])) return std::nullopt;
  for (size_t i = 1; i < colon; ++i) {
    char c = input[i];
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  // The lowercase form lets a caller compare the scheme directly, so "HTTPS:" passes the https
  // test in open_passkey_window.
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

  GError* error = nullptr;
  // G_URI_FLAGS_ENCODED keeps the percent-escapes in path, query and fragment as written. The join
  // below takes the same flags, so they are not escaped a second time.
  auto flags = static_cast<GUriFlags>(G_URI_FLAGS_PARSE_RELAXED | G_URI_FLAGS_ENCODED | G_URI_FLAGS_SCHEME_NORMALIZE);
  GUri* uri = g_uri_parse(input.c_str(), flags, &error);
  if (!uri) {
    g_clear_error(&error);
    return std::nullopt;
  }
  // Releases the GUri on each return below; the strings its getters hand out belong to it and must
  // not be freed or used after that.
  std::unique_ptr<GUri, decltype(&g_uri_unref)> owned(uri, &g_uri_unref);
  WebUrl out;
  out.scheme = scheme;
  // Other schemes get no host check and are only written back by GLib, so a caller that wants a
  // web address must test scheme itself.
  if (!special) {
    gchar* href = g_uri_to_string(uri);
    out.href = href;
    g_free(href);
    return out;
  }
  auto host = browser_host(g_uri_get_host(uri));
  if (!host) return std::nullopt;
  std::string path = g_uri_get_path(uri);
  if (path.empty()) path = "/";
  gchar* href = g_uri_join(flags, scheme.c_str(), g_uri_get_userinfo(uri), host->c_str(), g_uri_get_port(uri),
                           path.c_str(), g_uri_get_query(uri), g_uri_get_fragment(uri));
  out.href = href;
  g_free(href);
  return out;
}

WindowSpec passkey_window_spec(const std::string& href) {
  WindowSpec spec;
  // open_passkey_window finds an earlier window by this label, so the two must stay the same.
  spec.label = "passkey";
  spec.title = "Vantoria - Sign in";
  spec.url = href;
  spec.width = 480;
  spec.height = 640;
  spec.min_size = std::make_pair(420, 560);
  spec.background = kWindowBackground;
  return spec;
}

WindowSpec wizard_window_spec(Shell& shell) {
  WindowSpec spec;
  spec.label = "screenshare-wizard";
  spec.title = "Vantoria Screen Share Wizard";
  spec.url = "index.html?standalone=screenshare-wizard";
  spec.width = 1040;
  spec.height = 760;
  spec.min_size = std::make_pair(760, 560);
  spec.background = kWindowBackground;
  spec.focus = false;
  spec.init_scripts = {page_api_script(), wizard_diagnostics_script()};
  spec.navigation_filter = [](const std::string& url) {
    print_line("[screenshare-wizard] navigating to " + url);
    // The answer is true for each URL, so this filter only prints.
    return true;
  };
  // The callback keeps a reference to shell, which must therefore outlive the window. It looks the
  // window up at each load instead of keeping a pointer, and skips the probe when there is none.
  spec.on_page_load = [&shell](const std::string& event, const std::string& url) {
    print_line("[screenshare-wizard] page loaded: " + event + " " + url);
    if (Window* window = shell.find_window("screenshare-wizard")) window->eval(wizard_probe_script());
  };
  return spec;
}

void open_passkey_window(Shell& shell, PageCall& call) {
  auto url = read_text(call, "url");
  // Nothing is answered on this return, so the rule that a call is settled exactly once relies on
  // read_text here.
  if (!url) return;
  auto parsed = parse_web_url(*url);
  if (!parsed) {
    answer(call, failure("invalid_url"));
    return;
  }
  if (parsed->scheme != "https") {
    answer(call, failure("invalid_url", "Passkey window requires https."));
    return;
  }
  // Without the flag no window is made: the system browser gets the address, and the answer names
  // that backend.
  if (!env_flag_is_true(kPasskeyWebviewFlag)) {
    std::string error;
    if (shell.open_url(*url, &error)) {  // the text exactly as received
      answer(call, Json{{"ok", true}, {"backend", "system-browser"}});
    } else {
      answer(call, failure("open_failed", error));
    }
    return;
  }
  // This may run after the handler has returned and parsed is gone, so the responder and the
  // address are captured by value. The window loads the normalised address, not the received text.
  auto open = [&shell, responder = call.responder, href = parsed->href] {
    std::string error;
    Window* window = shell.create_window(passkey_window_spec(href), &error);
    if (!window) {
      if (responder) responder->resolve(failure("open_failed", error));
      return;
    }
    window->set_focus();
    if (responder) responder->resolve(Json{{"ok", true}});
  };
  // The page gets its answer from open, so on this path it arrives only after the delay, and a
  // window that cannot be created is also reported only then.
  if (Window* old = shell.find_window("passkey")) {
    old->close();
    // The old window goes first; the new one with the same label follows once
    // the event loop has had the time to carry the close out.
    shell.post_main_delayed(kPasskeyReopenDelayMs, open);
    return;
  }
  open();
}

void open_screenshare_wizard(Shell& shell, PageCall& call) {
  if (!env_flag_is_true(kStandaloneWizardFlag)) {
    answer(call, failure("standalone_wizard_disabled",
                         "Kevra standalone screenshare wizard is disabled; use the in-app wizard modal fallback."));
    return;
  }
  // Unlike the passkey window, an open wizard is kept and reused. It may be hidden or minimized,
  // so it is shown and restored before it gets the focus.
  if (Window* existing = shell.find_window("screenshare-wizard")) {
    existing->show();
    existing->unminimize();
    existing->set_focus();
    answer(call, Json{{"ok", true}});
    return;
  }
  std::string error;
  if (!shell.create_window(wizard_window_spec(shell), &error)) {
    answer(call, failure("open_failed", error));
    return;
  }
  answer(call, Json{{"ok", true}});
}

}  // namespace vantoria
