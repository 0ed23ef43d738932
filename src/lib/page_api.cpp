/*
 * Creates the page script string on the first call and returns the same reference from then on.
 */
#include "lib/page_api.h"

namespace vantoria {

const std::string& page_api_script() {
  static const std::string script = "";
  return script;
}

}  // namespace vantoria
