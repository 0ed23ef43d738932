#pragma once
// The passkey and stand-alone screen-share wizard windows, each behind an
// environment flag that is read at every call, and the commands that open them.
#include <string>

#include "shell/api.h"

namespace vantoria {

inline constexpr const char* kPasskeyWebviewFlag = "VANTORIA_KEVRA_PASSKEY_WEBVIEW";
inline constexpr const char* kStandaloneWizardFlag = "VANTORIA_KEVRA_STANDALONE_WIZARD";

// An environment flag's value is true when it is valid UTF-8 and, with ASCII
// letters lower-cased and nothing trimmed, exactly "1", "on", "yes" or "true".
// nullptr (unset) is false.
bool flag_value_is_true(const char* value);
// Reads the flag from the process environment now.
bool env_flag_is_true(const char* name);

WindowSpec passkey_window_spec(const std::string& href);
WindowSpec wizard_window_spec(Shell& shell);

void open_passkey_window(Shell& shell, PageCall& call);
void open_screenshare_wizard(Shell& shell, PageCall& call);

}  // namespace vantoria
