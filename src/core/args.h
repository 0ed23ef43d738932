#pragma once
// Reading a command's arguments from the page call. Each reader answers the
// value, or rejects the call with the argument error text and answers nothing;
// the handler then returns without doing anything.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/app_state.h"
#include "shell/api.h"

namespace vantoria {

// A port argument: absent or null reads as "no port".
struct PortArg {
  std::optional<std::uint16_t> port;
};

std::optional<bool> read_bool(PageCall& call, std::string_view key);
std::optional<std::string> read_text(PageCall& call, std::string_view key);
std::optional<Json> read_any(PageCall& call, std::string_view key);
std::optional<PortArg> read_port(PageCall& call, std::string_view key);
// The application state from the shell's registry; rejects when it is not registered yet.
std::shared_ptr<AppState> read_state(Shell& shell, PageCall& call);
// The rejection text when the application state is not registered.
std::string state_missing_text(std::string_view command);

// The prelude of the commands that work on the application state: runs
// `fn(AppState&)` when the state is registered, else rejects the call (before
// any argument is read) and runs nothing.
template <typename Fn>
void with_state(Shell& shell, PageCall& call, Fn&& fn) {
  if (auto state = read_state(shell, call)) std::forward<Fn>(fn)(*state);
}

// The three ways to settle a call.
void answer(PageCall& call, const Json& value);
void answer_outcome(PageCall& call, const std::expected<void, std::string>& outcome);  // done: null; error: reject
void reject_text(PageCall& call, const std::string& text);

}  // namespace vantoria
