/*
 * Serves three embedded scripts as strings, each built once on the first call and kept in a
 * function-local static, so callers may hold the returned reference while the program runs.
 */
#include "app/page_api.h"

#include "page_api_js.h"
#include "wizard_diagnostics_js.h"
#include "wizard_probe_js.h"

namespace vantoria {

const std::string& page_api_script() {
  static const std::string script = k_page_api_js;
  return script;
}

const std::string& wizard_diagnostics_script() {
  static const std::string script = k_wizard_diagnostics_js;
  return script;
}

const std::string& wizard_probe_script() {
  static const std::string script = k_wizard_probe_js;
  return script;
}

}  // namespace vantoria
