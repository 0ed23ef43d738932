// The passkey window, the stand-alone screen-share wizard window and the two
// commands that open them.
#include "commands/windows/windows.h"

#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/args.h"
#include "app/page_api.h"
#include "shell/url.h"

namespace vantoria {
namespace {

constexpr std::array<unsigned char, 3> kWindowBackground = {30, 31, 34};  // #1e1f22
constexpr unsigned kPasskeyReopenDelayMs = 80;

// Works on ASCII alone and independently of the locale; the bytes of multi-byte UTF-8 characters
// pass through unchanged.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

void print_line(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  // Flushed per line because stdout is usually block-buffered when it goes to a pipe or a file,
  // which would hold the line back.
  std::fflush(stdout);
}

// The message key is left out entirely when no message is given, rather than being set to null.
Json failure(const char* reason, std::optional<std::string> message = std::nullopt) {
  Json out{{"ok", false}, {"reason", reason}};
  if (message) out["message"] = *message;
  return out;
}

}  // namespace

bool flag_value_is_true(const char* value) {
  if (value == nullptr) return false;
  std::string_view text(value);
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return false;
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), ascii_lower);
  // "TRUE" and "Yes" match after lower-casing; an empty value, "2" or " 1" with its leading space
  // does not.
  return lower == "1" || lower == "on" || lower == "yes" || lower == "true";
}

bool env_flag_is_true(const char* name) { return flag_value_is_true(std::getenv(name)); }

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
  // Only logs: it returns true for every URL.
  spec.navigation_filter = [](const std::string& url) {
    print_line("[screenshare-wizard] navigating to " + url);
    return true;
  };
  // Captures the shell by reference, so the shell must outlive this callback.
  spec.on_page_load = [&shell](const std::string& event, const std::string& url) {
    print_line("[screenshare-wizard] page loaded: " + event + " " + url);
    // Looked up by label on each event rather than kept as a pointer, and skipped when the window
    // is no longer found. The probe runs for every event reported, whatever its name.
    if (Window* window = shell.find_window("screenshare-wizard")) window->eval(wizard_probe_script());
  };
  return spec;
}

void open_passkey_window(Shell& shell, PageCall& call) {
  auto url = read_text(call, "url");
  if (!url) return;
  auto parsed = parse_web_url(*url);
  if (!parsed) {
    answer(call, failure("invalid_url"));
    return;
  }
  // Checked before the flag is read, so http is refused for the system browser as well as for the
  // window.
  if (parsed->scheme != "https") {
    answer(call, failure("invalid_url", "Passkey window requires https."));
    return;
  }
  // Without the flag the sign-in page goes to the system browser, and no window is looked up or
  // created.
  if (!env_flag_is_true(kPasskeyWebviewFlag)) {
    if (auto opened = shell.open_url(*url)) {  // the text exactly as received
      answer(call, Json{{"ok", true}, {"backend", "system-browser"}});
    } else {
      answer(call, failure("open_failed", opened.error()));
    }
    return;
  }
  // May run after this function has returned, so it holds its own copies of the responder and the
  // address instead of referring to the call. It settles the call itself on both outcomes.
  auto open = [&shell, responder = call.responder, href = parsed->href] {
    auto window = shell.create_window(passkey_window_spec(href));
    if (!window) {
      if (responder) responder->resolve(failure("open_failed", window.error()));
      return;
    }
    (*window)->set_focus();
    if (responder) responder->resolve(Json{{"ok", true}});
  };
  if (Window* old = shell.find_window("passkey")) {
    old->close();
    // The old window goes first; the new one with the same label follows once
    // the event loop has had the time to carry the close out.
    shell.post_main_delayed(kPasskeyReopenDelayMs, open);
    // Returns with the call still unanswered; the delayed function settles it.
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
  // An open wizard is brought back as it is, without reloading. The passkey window is replaced
  // instead, since each call may bring a different address.
  if (Window* existing = shell.find_window("screenshare-wizard")) {
    existing->show();
    existing->unminimize();
    existing->set_focus();
    answer(call, Json{{"ok", true}});
    return;
  }
  if (auto window = shell.create_window(wizard_window_spec(shell)); !window) {
    answer(call, failure("open_failed", window.error()));
    return;
  }
  answer(call, Json{{"ok", true}});
}

}  // namespace vantoria
