#include "shell/grants.h"

#include <algorithm>

namespace vantoria {

bool glob_match(std::string_view pattern, std::string_view text) {
  size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

Authorization authorize_plugin_call(const Context& context, const CallOrigin& origin, std::string_view command,
                                    const Json& args) {
  // A "plugin:" call runs only when a grant names the command for the calling
  // window, and the page is of the application's own origin (or, for a grant
  // that is not limited to it, the document the program built for that window).
  bool scope_refused = false;
  for (const Grant& grant : context.grants) {
    bool window_ok = std::any_of(grant.windows.begin(), grant.windows.end(),
                                 [&](std::string_view p) { return glob_match(p, origin.window_label); });
    if (!window_ok) continue;
    if (grant.local_only ? !origin.own_origin : !(origin.own_origin || origin.builtin_page)) continue;
    if (!std::binary_search(grant.commands.begin(), grant.commands.end(), command)) continue;
    if (command == "plugin:opener|open_url") {
      const Json* url = args.is_object() && args.contains("url") ? &args["url"] : nullptr;
      bool in_scope = url && url->is_string() &&
                      std::any_of(grant.open_url_allow.begin(), grant.open_url_allow.end(),
                                  [&](std::string_view p) { return glob_match(p, url->get<std::string>()); });
      if (!in_scope) {
        scope_refused = true;
        continue;
      }
    }
    return {Verdict::allowed, {}};
  }
  std::string name(command);
  if (scope_refused) return {Verdict::refused, "Not allowed to open url: the address is outside the allowed scope"};
  return {Verdict::refused, name + " not allowed on window \"" + origin.window_label + "\"" +
                                (origin.own_origin ? "" : " for this origin") + ": no capability grants it"};
}

}  // namespace vantoria
