/*
 * Turns outside text into a Json value and refuses whatever breaks the strict rules.
 * parse_json_strict checks the encoding first, then lets the nlohmann parser fire events at a
 * StrictBuilder, which keeps a stack of pointers to the open containers inside root_. A callback
 * that answers false stops the parse, and the half-built value is dropped with the builder.
 */
#include "core/strict_json.h"

#include <glib.h>

#include <string>
#include <vector>

namespace vantoria {
namespace {

// Builds the value from parser events without recursion; refuses a repeated
// key and a container deeper than the cap as soon as it is opened.
class StrictBuilder {
 public:
  explicit StrictBuilder(int max_depth) : max_depth_(max_depth) {}

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool v) { return put(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return put(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)); }
  bool number_float(Json::number_float_t v, const std::string&) { return put(Json(v)); }
  bool string(std::string& v) { return put(Json(std::move(v))); }
  bool binary(Json::binary_t&) { return false; }

  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(std::string& k) {
    Json& object = *stack_.back();
    if (object.contains(k)) return false;  // a key that occurs twice
    // operator[] inserts a null, which the next value event overwrites through slot_.
    slot_ = &object[k];
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  Json take() { return std::move(root_); }

 private:
  Json* place(Json&& v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Json& top = *stack_.back();
    if (top.is_array()) {
      // Growing the array may move its elements, yet no pointer on stack_ goes stale: a nested
      // container is closed and popped before its next sibling arrives.
      top.push_back(std::move(v));
      return &top.back();
    }
    *slot_ = std::move(v);
    return slot_;
  }
  bool put(Json&& v) {
    place(std::move(v));
    return true;
  }
  bool open(Json&& container) {
    // The test runs before the push: with a cap of 1, the outer "[" opens at size 0, and a second
    // "[" inside it sees size 1 and is refused.
    if (static_cast<int>(stack_.size()) >= max_depth_) return false;
    stack_.push_back(place(std::move(container)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  int max_depth_;
  Json root_;
  std::vector<Json*> stack_;
  Json* slot_ = nullptr;
};

}  // namespace

std::optional<Json> parse_json_strict(std::string_view text, int max_depth) {
  if (!g_utf8_validate_len(text.data(), text.size(), nullptr)) return std::nullopt;
  // The parser would skip a leading byte-order mark; this reader refuses it.
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  StrictBuilder builder(max_depth);
  try {
    // The last two arguments make the parser refuse text after the value and refuse comments.
    if (!Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json, true, false)) {
      return std::nullopt;
    }
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return builder.take();
}

}  // namespace vantoria
