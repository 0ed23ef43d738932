/*
 * Opens sign-in windows confined to fixed lists of hosts and answers the page's related commands.
 * The opening commands pass a constant AuthWindowKind to open_auth_window, which raises the window
 * already carrying that label or creates one. A new window gets a copy of the kind's host list in
 * its navigation filter, where auth_host_allowed judges the target URL. The status, logout, export
 * and clear commands send fixed replies and touch no window.
 */
#include "commands/embed_login/embed_login.h"

#include <glib.h>

#include <algorithm>
#include <string_view>

#include "core/args.h"
#include "shell/url.h"

namespace vantoria {
namespace {

constexpr const char* kYoutubeSignInUrl = "https://accounts.google.com/signin/v2/identifier?service=youtube";

// Returns a fresh list on each call, so the theater kind can add hosts of its own without widening
// the sign-in window's list.
std::vector<std::string> youtube_hosts() {
  return {"google.com", "accounts.google.com", "youtube.com", "gstatic.com", "googleusercontent.com", "googleapis.com"};
}

}  // namespace

const AuthWindowKind& x_login_kind() {
  static const AuthWindowKind kind{"embed-login-x", "Log in to X", "https://x.com/i/flow/login",
                                   {"x.com", "twitter.com", "twimg.com", "t.co"}, 700};
  return kind;
}

const AuthWindowKind& youtube_login_kind() {
  static const AuthWindowKind kind{"embed-login-youtube", "Log in to YouTube", kYoutubeSignInUrl, youtube_hosts(), 700};
  return kind;
}

const AuthWindowKind& theater_cookie_kind() {
  // The lambda runs once, on the first call, because the list has to be extended before the
  // constant is built from it. The label differs from the YouTube sign-in kind, so both windows
  // can be open at the same time.
  static const AuthWindowKind kind = [] {
    auto hosts = youtube_hosts();
    hosts.push_back("googlevideo.com");
    hosts.push_back("ytimg.com");
    return AuthWindowKind{"theater-youtube-cookie", "Authorize YouTube Cookies for Theater", kYoutubeSignInUrl,
                          std::move(hosts), 760};
  }();
  return kind;
}

bool auth_host_allowed(const std::vector<std::string>& allowed_hosts, const std::string& url) {
  auto host = uri_host(url);
  if (!host) {
    return false;
  }
  // This view points into host, which must stay alive until the copy into name below.
  std::string_view rest(*host);
  // Each pass drops four characters, so the loop ends; a host shorter than four characters simply
  // fails the comparison.
  while (rest.substr(0, 4) == "www.") {
    rest.remove_prefix(4);
  }
  std::string name(rest);
  // The ASCII conversion ignores the locale, so a user's language setting cannot change which
  // hosts match.
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(g_ascii_tolower(static_cast<gchar>(c))); });
  // Only the platform's own hosts: the exact name or a sub-domain after a dot,
  // never a longer name that merely ends with it.
  return std::any_of(allowed_hosts.begin(), allowed_hosts.end(),
                     [&](const std::string& allowed) { return is_domain_or_subdomain(name, allowed); });
}

Json open_auth_window(Shell& shell, const AuthWindowKind& kind) {
  // The label is the window's identity: two kinds sharing one would raise each other's window
  // instead of opening their own.
  if (Window* existing = shell.find_window(kind.label)) {
    existing->show();
    existing->unminimize();
    existing->set_focus();
    return Json{{"ok", true}};
  }
  if (!g_uri_is_valid(kind.url.c_str(), G_URI_FLAGS_NONE, nullptr)) {
    return Json{{"ok", false}, {"reason", "invalid_url"}};
  }
  WindowSpec spec;
  spec.label = kind.label;
  spec.title = kind.title;
  spec.url = kind.url;
  spec.width = 1000;
  spec.height = kind.height;
  // The filter owns its copy of the hosts, so it does not depend on the kind reference still being
  // valid when a navigation happens later.
  spec.navigation_filter = [hosts = kind.allowed_hosts](const std::string& target) {
    return auth_host_allowed(hosts, target);
  };
  if (auto window = shell.create_window(spec); !window) {
    return Json{{"ok", false}, {"reason", "open_failed"}, {"message", window.error()}};
  }
  return Json{{"ok", true}};
}

void cmd_embed_login_open(Shell& shell, PageCall& call) {
  auto platform = read_text(call, "platform");
  if (!platform) {
    return;
  }
  // The names are compared exactly, so "X" or "YouTube" falls through to the unknown_platform
  // reply, which repeats the text that was received.
  if (*platform == "x") {
    answer(call, open_auth_window(shell, x_login_kind()));
  } else if (*platform == "youtube") {
    answer(call, open_auth_window(shell, youtube_login_kind()));
  } else {
    answer(call, Json{{"ok", false}, {"reason", "unknown_platform"}, {"message", "Unknown platform: " + *platform}});
  }
}

void cmd_embed_login_status(Shell&, PageCall& call) {
  if (!read_text(call, "platform")) {
    return;
  }
  answer(call, Json{{"loggedIn", false}, {"reason", "kevra-spike-stub"}});
}

void cmd_embed_login_logout(Shell&, PageCall& call) {
  if (!read_text(call, "platform")) {
    return;
  }
  answer(call, Json{{"ok", true}});
}

void cmd_theater_youtube_cookie_open(Shell& shell, PageCall& call) {
  answer(call, open_auth_window(shell, theater_cookie_kind()));
}

void cmd_theater_youtube_cookie_status(Shell&, PageCall& call) {
  answer(call, Json{{"loggedIn", false}, {"cookieCount", 0}});
}

void cmd_theater_youtube_cookie_export(Shell&, PageCall& call) {
  answer(call, Json{{"ok", false},
                    {"reason", "kevra-spike-stub"},
                    {"message", "Theater YouTube cookie export is not ported in the Kevra spike yet."}});
}

void cmd_theater_youtube_cookie_clear(Shell&, PageCall& call) { answer(call, Json{{"ok", true}}); }

}  // namespace vantoria
