/*
 * Turns the named arguments of a page call into typed values and settles calls with a value or an
 * error text. The readers share lookup, which finds the key and rejects when it must; each then
 * checks the JSON type and rejects a mismatch with a text naming the key, the command and what
 * came. An empty result from a reader therefore means the call is already rejected, and the
 * handler must return without answering again.
 */
#include "core/args.h"

#include <cstdio>
#include <limits>

namespace vantoria {
namespace {

std::string invalid_args(std::string_view key, std::string_view command, const std::string& reason) {
  std::string text = "invalid args `";
  text += key;
  text += "` for command `";
  text += command;
  text += "`: ";
  text += reason;
  return text;
}

std::string missing_key(std::string_view key, std::string_view command) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string bytes_payload(std::string_view key, std::string_view command) {
  return "command " + std::string(command) + " expected a value for key " + std::string(key) +
         " but the IPC call used a bytes payload";
}

// A text quoted with its control characters escaped, for error messages.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  // Read as unsigned char so that UTF-8 bytes from 0x80 up are copied as they are; as negative
  // char values they would fall below 0x20 and be escaped.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

// Names the JSON value that came, as in "invalid type: {found}, expected {wanted}".
std::string found_text(const Json& v) {
  // Scalars are shown with their value, while arrays and objects are named by kind only, which
  // keeps their contents out of the error text.
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case Json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case Json::value_t::string: return "string " + quoted(v.get_ref<const std::string&>());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "byte array";
  }
}

std::string invalid_type(const Json& v, std::string_view wanted) {
  return "invalid type: " + found_text(v) + ", expected " + std::string(wanted);
}

// Finds the key's value; rejects and answers nullptr when the call has none.
// `optional_key` lets an absent key (or a non-object argument) pass as nullptr
// without rejecting; `*absent` tells the two nullptr cases apart.
const Json* lookup(PageCall& call, std::string_view key, bool optional_key, bool* absent) {
  *absent = false;
  // Rejects even for an optional key. absent stays false, which is how read_port tells this case
  // from a key that was left out.
  if (call.bytes_payload) {
    reject_text(call, invalid_args(key, call.command, bytes_payload(key, call.command)));
    return nullptr;
  }
  if (call.args.is_object()) {
    auto it = call.args.find(key);
    // Points into call.args, so it holds only while the arguments stay unchanged; the readers copy
    // the value out.
    if (it != call.args.end()) return &*it;
  }
  *absent = true;
  if (!optional_key) reject_text(call, invalid_args(key, call.command, missing_key(key, call.command)));
  return nullptr;
}

}  // namespace

std::optional<bool> read_bool(PageCall& call, std::string_view key) {
  bool absent;
  const Json* v = lookup(call, key, false, &absent);
  if (!v) return std::nullopt;
  // Nothing is converted: 1 and "true" are rejected like any other type.
  if (!v->is_boolean()) {
    reject_text(call, invalid_args(key, call.command, invalid_type(*v, "a boolean")));
    return std::nullopt;
  }
  return v->get<bool>();
}

std::optional<std::string> read_text(PageCall& call, std::string_view key) {
  bool absent;
  const Json* v = lookup(call, key, false, &absent);
  if (!v) return std::nullopt;
  if (!v->is_string()) {
    reject_text(call, invalid_args(key, call.command, invalid_type(*v, "a string")));
    return std::nullopt;
  }
  return v->get<std::string>();
}

std::optional<Json> read_any(PageCall& call, std::string_view key) {
  bool absent;
  const Json* v = lookup(call, key, false, &absent);
  if (!v) return std::nullopt;
  // An explicit null is a value here and is returned as JSON null; only a missing key or a bytes
  // payload is rejected.
  return *v;
}

std::optional<PortArg> read_port(PageCall& call, std::string_view key) {
  bool absent;
  const Json* v = lookup(call, key, true, &absent);
  if (!v) {
    // An absent port is a success with an empty PortArg; the empty optional below means the call
    // was rejected.
    if (absent) return PortArg{};
    return std::nullopt;
  }
  if (v->is_null()) return PortArg{};
  constexpr auto kMax = std::numeric_limits<std::uint16_t>::max();
  if (v->is_number_integer()) {  // signed or unsigned storage
    // Compared in the type it is stored in, before narrowing. 0 and 65535 pass, while 65536 is
    // refused instead of wrapping to 0, and -1 is refused by the signed branch.
    bool in_range = v->is_number_unsigned()
                        ? v->get<Json::number_unsigned_t>() <= kMax
                        : v->get<Json::number_integer_t>() >= 0 && v->get<Json::number_integer_t>() <= kMax;
    if (in_range) return PortArg{static_cast<std::uint16_t>(v->get<Json::number_integer_t>())};
    reject_text(call, invalid_args(key, call.command, "invalid value: integer `" + v->dump() + "`, expected u16"));
    return std::nullopt;
  }
  // Reached by every non-integer, including 8080.0, which JSON parsing stores as floating point,
  // and "8080", which is a string.
  reject_text(call, invalid_args(key, call.command, invalid_type(*v, "u16")));
  return std::nullopt;
}

std::string state_missing_text(std::string_view command) {
  return "application state not registered: cannot read argument `state` of command `" + std::string(command) + "`";
}

std::shared_ptr<AppState> read_state(Shell& shell, PageCall& call) {
  auto state = app_state(shell.state());
  if (!state) reject_text(call, state_missing_text(call.command));
  // The null pointer returned after this rejection keeps with_state from running its function.
  return state;
}

void answer(PageCall& call, const Json& value) {
  // A call without a responder is valid; its reply is simply dropped.
  if (call.responder) call.responder->resolve(value);
}

void answer_outcome(PageCall& call, const std::expected<void, std::string>& outcome) {
  if (outcome) {
    answer(call, nullptr);
  } else {
    reject_text(call, outcome.error());
  }
}

void reject_text(PageCall& call, const std::string& text) {
  // The page receives the error as a plain JSON string, not as an object with a reason.
  if (call.responder) call.responder->reject(Json(text));
}

}  // namespace vantoria
