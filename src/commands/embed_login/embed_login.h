#pragma once
// Sign-in windows for outside media platforms and the theater cookie window.
// Their pages are the platforms' own; each window may only navigate within
// its platform's hosts.
#include <string>
#include <vector>

#include "shell/api.h"

namespace vantoria {

struct AuthWindowKind {
  std::string label;
  std::string title;
  std::string url;
  std::vector<std::string> allowed_hosts;  // lower case, without a leading "www."
  int height = 700;
};

const AuthWindowKind& x_login_kind();
const AuthWindowKind& youtube_login_kind();
const AuthWindowKind& theater_cookie_kind();

// The navigation filter of the sign-in windows: the URL's host, with every
// leading "www." removed and ASCII letters lower-cased, must equal an allowed
// host or be a sub-domain of one. A URL without a host is refused.
bool auth_host_allowed(const std::vector<std::string>& allowed_hosts, const std::string& url);

// Brings an existing window forward, else opens a new one for the kind.
Json open_auth_window(Shell& shell, const AuthWindowKind& kind);

void cmd_embed_login_open(Shell& shell, PageCall& call);
void cmd_embed_login_status(Shell& shell, PageCall& call);
void cmd_embed_login_logout(Shell& shell, PageCall& call);
void cmd_theater_youtube_cookie_open(Shell& shell, PageCall& call);
void cmd_theater_youtube_cookie_status(Shell& shell, PageCall& call);
void cmd_theater_youtube_cookie_export(Shell& shell, PageCall& call);
void cmd_theater_youtube_cookie_clear(Shell& shell, PageCall& call);

}  // namespace vantoria
