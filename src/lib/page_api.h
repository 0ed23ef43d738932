#pragma once
#include <string>

namespace vantoria {

// The page API script: builds window.electron on top of __KEVRA__ (windows
// "main" and "screenshare-wizard" only, top frame, before page scripts).
const std::string& page_api_script();

}  // namespace vantoria
