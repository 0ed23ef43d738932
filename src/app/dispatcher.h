#pragma once
// The one entry point for the program's own page calls (names without "plugin:").
#include <span>
#include <string>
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
// the shell, which rejects it with command_not_found_text (shell/bridge.h).
bool dispatch(Shell& shell, PageCall& call);

// The same over another table (tests).
bool dispatch_with(std::span<const CommandEntry> table, Shell& shell, PageCall& call);

// The program's 51 commands.
std::span<const CommandEntry> command_table();

// The rejection text for a command of the table that this build does not provide.
std::string command_not_available_text(std::string_view name);

}  // namespace vantoria
