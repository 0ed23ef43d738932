#pragma once
// Who may call what through the page bridge.
#include <string>
#include <string_view>

#include "shell/context.h"
#include "shell/json.h"

namespace vantoria {

// Glob match with "*" standing for any run of characters.
bool glob_match(std::string_view pattern, std::string_view text);

struct CallOrigin {
  std::string window_label;
  bool own_origin = false;     // the web view shows a page of the application's own origin
  bool builtin_page = false;   // the web view shows the document the program built for that window
};

enum class Verdict { allowed, refused };

struct Authorization {
  Verdict verdict = Verdict::refused;
  std::string reason;  // the rejection text when refused
};

// Decides a "plugin:" call against the capability grants.
Authorization authorize_plugin_call(const Context& context, const CallOrigin& origin, std::string_view command,
                                    const Json& args);

}  // namespace vantoria
