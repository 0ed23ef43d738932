#pragma once
#include <string>

namespace vantoria {

// The page API script: builds window.electron on top of __KEVRA__ (windows
// "main" and "screenshare-wizard" only, top frame, before page scripts).
const std::string& page_api_script();

// The wizard window's second initialization script (stand-alone marker and the
// failure report) and the probe it runs at each page-load event.
const std::string& wizard_diagnostics_script();
const std::string& wizard_probe_script();

}  // namespace vantoria
