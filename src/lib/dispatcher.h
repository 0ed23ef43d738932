#pragma once
// The one entry point for the program's own page calls (names without "plugin:").
#include <string_view>

#include "shell/api.h"

namespace vantoria {

enum class RunsOn { main, task };
using CommandHandler = void (*)(Shell& shell, PageCall& call);

struct CommandEntry {
  std::string_view name;
  RunsOn runs;
  CommandHandler handler;  // nullptr while the command is not wired in this build
};

// Answers true when the name is one of the program's commands; the call is then
// settled by the command, now (main) or later (task). False leaves the call to
// the shell, which rejects it with "Command {name} not found".
bool dispatch(Shell& shell, PageCall& call);

}  // namespace vantoria
