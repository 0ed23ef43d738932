/*
 * Turns one text frame from the page into a typed command or an error message, and packs and
 * unpacks the binary frames that carry sound, data and video. read_command parses the JSON and
 * takes the id first, so that later errors can name it, then hands the op and the object to
 * read_body. That picks the fields through Args and returns the matching alternative of
 * CommandBody, or a sentence that read_command wraps into a CommandError. The binary readers
 * return views into the caller's bytes, while the writers build fresh vectors. Nothing here keeps
 * state between calls.
 */
#include <algorithm>
#include "media/command.h"

#include <array>
#include <cmath>

#include "core/strict_json.h"

namespace vantoria::media {
namespace {

using Fail = std::unexpected<std::string>;
// Either the value read or the sentence saying what was wrong with it.
template <typename T>
using Read = std::expected<T, std::string>;

// Largest integer a page's number holds exactly.
constexpr double k_max_safe_integer = 9007199254740991.0;

// Both JSON spellings of a whole number count, so 5 and 5.0 give 5, while 5.5, a string or
// anything beyond the bound gives none.
std::optional<std::int64_t> as_integer(const Json& v) {
  if (v.is_number_integer()) {
    // Unsigned values count as integers too, so the bound is tested before the conversion to
    // signed: 18446744073709551615 would become -1 below and pass.
    if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(k_max_safe_integer)) {
      return std::nullopt;
    }
    auto n = v.get<std::int64_t>();
    if (n < -static_cast<std::int64_t>(k_max_safe_integer) || n > static_cast<std::int64_t>(k_max_safe_integer)) {
      return std::nullopt;
    }
    return n;
  }
  if (v.is_number_float()) {
    double d = v.get<double>();
    // The size is tested before the cast, because converting a double outside the 64-bit range is
    // undefined.
    if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > k_max_safe_integer) return std::nullopt;
    return static_cast<std::int64_t>(d);
  }
  return std::nullopt;
}

// Typed access to the fields of one JSON object, with the key named in the error. It holds only a
// reference, so the object must outlive it and the pointers find returns.
class Args {
 public:
  explicit Args(const Json& object) : object_(object) {}

  // A null pointer means the key is absent. A key whose value is JSON null gives a real pointer,
  // so callers test is_null() as well.
  const Json* find(const char* key) const {
    auto it = object_.find(key);
    return it == object_.end() ? nullptr : &*it;
  }

  Read<std::string> text(const char* key) const {
    const Json* v = find(key);
    if (!v || !v->is_string()) return Fail(std::string("\"") + key + "\" must be a string");
    return v->get<std::string>();
  }
  // Only a missing or null field selects the fallback; a value of another type, such as 5, still
  // fails in text.
  Read<std::string> text_or(const char* key, std::string fallback) const {
    const Json* v = find(key);
    if (!v || v->is_null()) return fallback;
    return text(key);
  }
  // Lets callers pass a braced list. Its array lives until the end of the calling expression,
  // which covers the loop in the span overload.
  Read<std::string> one_of(const char* key, std::initializer_list<std::string_view> words) const {
    return one_of(key, std::span<const std::string_view>(words.begin(), words.size()));
  }
  // The match is exact, case included. A missing key or a non-string fails earlier, in text, with
  // that method's message.
  Read<std::string> one_of(const char* key, std::span<const std::string_view> words) const {
    auto v = text(key);
    if (!v) return v;
    for (auto w : words) {
      if (*v == w) return v;
    }
    return Fail(std::string("\"") + key + "\" has an unknown value");
  }
  Read<bool> flag_or(const char* key, bool fallback) const {
    const Json* v = find(key);
    if (!v || v->is_null()) return fallback;
    if (!v->is_boolean()) return Fail(std::string("\"") + key + "\" must be a boolean");
    return v->get<bool>();
  }
  // An integer in [low, high].
  Read<int> integer(const char* key, int low, int high) const {
    const Json* v = find(key);
    auto n = v ? as_integer(*v) : std::nullopt;
    // The range is tested on the 64-bit value, so the cast below cannot change it: 4294967296 is
    // refused instead of becoming 0. A missing key and a wrong type end in the same message.
    if (!n || *n < low || *n > high) {
      return Fail(std::string("\"") + key + "\" must be an integer from " + std::to_string(low) + " to " +
                  std::to_string(high));
    }
    return static_cast<int>(*n);
  }
  // A finite number in [low, high].
  Read<double> number(const char* key, double low, double high) const {
    const Json* v = find(key);
    if (!v || !v->is_number() || !std::isfinite(v->get<double>()) || v->get<double>() < low ||
        v->get<double>() > high) {
      // The message cuts the bounds to whole numbers, 10.0 showing as 10, so pass whole bounds to
      // keep it accurate.
      return Fail(std::string("\"") + key + "\" must be a number from " + std::to_string(static_cast<int>(low)) +
                  " to " + std::to_string(static_cast<int>(high)));
    }
    return v->get<double>();
  }
  // Missing or null: none; otherwise an integer in [low, high].
  Read<std::optional<int>> maybe_integer(const char* key, int low, int high) const {
    const Json* v = find(key);
    if (!v || v->is_null()) return std::optional<int>();
    auto n = integer(key, low, high);
    // The error is wrapped anew because the two results differ in type, one holding an int and the
    // other an optional int.
    if (!n) return Fail(n.error());
    return std::optional<int>(*n);
  }

 private:
  const Json& object_;
};

constexpr std::array<std::string_view, 4> k_directions = {"sendrecv", "sendonly", "recvonly", "inactive"};
// The largest 16-bit value, matching the width of the target field in a binary frame.
constexpr int k_max_channel_number = 65535;

// A missing or null list means no servers and is no error, but one bad entry fails the whole
// command.
Read<std::vector<IceServer>> read_ice_servers(const Args& args) {
  std::vector<IceServer> out;
  const Json* list = args.find("iceServers");
  if (!list || list->is_null()) return out;
  if (!list->is_array()) return Fail("\"iceServers\" must be an array");
  for (const Json& entry : *list) {
    if (!entry.is_object()) return Fail("an ICE server must be an object");
    Args server(entry);
    IceServer s;
    const Json* urls = server.find("urls");
    // "urls" may be one string or an array of strings; both end up in the same vector.
    if (urls && urls->is_string()) {
      s.urls.push_back(urls->get<std::string>());
    } else if (urls && urls->is_array()) {
      for (const Json& u : *urls) {
        if (!u.is_string()) return Fail("an ICE server's \"urls\" must be strings");
        s.urls.push_back(u.get<std::string>());
      }
    } else {
      return Fail("an ICE server needs \"urls\"");
    }
    // One loop fills both optional fields through pointers into s. Absent or null leaves the field
    // empty, which stays distinct from an empty string.
    for (auto [key, slot] : {std::pair{"username", &s.username}, std::pair{"credential", &s.credential}}) {
      const Json* v = server.find(key);
      if (!v || v->is_null()) continue;
      if (!v->is_string()) return Fail(std::string("an ICE server's \"") + key + "\" must be a string");
      *slot = v->get<std::string>();
    }
    out.push_back(std::move(s));
  }
  return out;
}

// Matches op against each known name and checks that command's fields before building its body.
// The messages leave the op out, since read_command puts it in front.
Read<CommandBody> read_body(const std::string& op, const Args& a) {
  if (op == "init") {
    auto servers = read_ice_servers(a);
    if (!servers) return Fail(servers.error());
    Init init{std::move(*servers), false};
    // one_of has no fallback, so a missing or null policy is sorted out first and leaves
    // relay_only false.
    if (a.find("iceTransportPolicy") && !a.find("iceTransportPolicy")->is_null()) {
      auto policy = a.one_of("iceTransportPolicy", {"all", "relay"});
      if (!policy) return Fail(policy.error());
      init.relay_only = *policy == "relay";
    }
    // The service always bundles everything on one transport; any policy text is accepted.
    if (auto bundle = a.text_or("bundlePolicy", ""); !bundle) return Fail(bundle.error());
    return init;
  }
  if (op == "addTransceiver") {
    auto kind = a.one_of("kind", {"audio", "video"});
    if (!kind) return Fail(kind.error());
    std::string direction = "sendrecv";
    if (a.find("direction") && !a.find("direction")->is_null()) {
      auto d = a.one_of("direction", k_directions);
      if (!d) return Fail(d.error());
      direction = *d;
    }
    // The ids go into the descriptions as they are: one token each, no blanks or line breaks.
    auto token = [](const Json& v) {
      if (!v.is_string()) return false;
      const auto& text = v.get_ref<const std::string&>();
      // The limits admit 0x21 to 0x7e. A byte above 0x7f fails whether char is signed or not: 0xC3
      // reads as -61 or as 195, and both are out of range.
      return !text.empty() && text.size() <= 256 &&
             std::all_of(text.begin(), text.end(), [](char c) { return c > 0x20 && c < 0x7f; });
    };
    AddTransceiver out{*kind, direction, {}, {}};
    if (const Json* streams = a.find("streamIds"); streams && !streams->is_null()) {
      if (!streams->is_array() || streams->size() > 8) return Fail("\"streamIds\" must be a list of at most 8 ids");
      for (const Json& v : *streams) {
        if (!token(v)) return Fail("a stream id must be 1 to 256 visible characters");
        out.stream_ids.push_back(v.get<std::string>());
      }
    }
    if (const Json* track = a.find("trackId"); track && !track->is_null()) {
      if (!token(*track)) return Fail("\"trackId\" must be 1 to 256 visible characters");
      out.track_id = track->get<std::string>();
    }
    return out;
  }
  if (op == "setDirection") {
    auto tid = a.integer("tid", 0, k_max_channel_number);
    if (!tid) return Fail(tid.error());
    auto d = a.one_of("direction", k_directions);
    if (!d) return Fail(d.error());
    return SetDirection{*tid, *d};
  }
  if (op == "createOffer") {
    auto restart = a.flag_or("iceRestart", false);
    if (!restart) return Fail(restart.error());
    return CreateOffer{*restart};
  }
  if (op == "createAnswer") return CreateAnswer{};
  if (op == "setLocalDescription" || op == "setRemoteDescription") {
    auto type = a.one_of("type", {"offer", "answer", "pranswer", "rollback"});
    if (!type) return Fail(type.error());
    // A rollback needs no description text, so "sdp" may be missing there; every other type
    // requires the field.
    auto sdp = *type == "rollback" ? a.text_or("sdp", "") : a.text("sdp");
    if (!sdp) return Fail(sdp.error());
    return SetDescription{op == "setLocalDescription", *type, *sdp};
  }
  if (op == "addIceCandidate") {
    auto candidate = a.text("candidate");
    if (!candidate) return Fail(candidate.error());
    // Two layers: the outer test catches a bad value, while the inner optional says whether an
    // index was given at all.
    auto mline = a.maybe_integer("sdpMLineIndex", 0, k_max_channel_number);
    if (!mline) return Fail(mline.error());
    AddIceCandidate c{*candidate, *mline, std::nullopt};
    if (const Json* mid = a.find("sdpMid"); mid && !mid->is_null()) {
      if (!mid->is_string()) return Fail("\"sdpMid\" must be a string or null");
      c.mid = mid->get<std::string>();
    }
    // An empty candidate only marks the end and may stand alone; a real one has to say which media
    // section it belongs to.
    if (!c.candidate.empty() && !c.mline_index && !c.mid) return Fail("a candidate needs sdpMLineIndex or sdpMid");
    return c;
  }
  if (op == "createDataChannel") {
    CreateDataChannel dc;
    auto label = a.text_or("label", "");
    auto ordered = a.flag_or("ordered", true);
    auto retransmits = a.maybe_integer("maxRetransmits", 0, k_max_channel_number);
    auto lifetime = a.maybe_integer("maxPacketLifeTime", 0, k_max_channel_number);
    auto protocol = a.text_or("protocol", "");
    auto negotiated = a.flag_or("negotiated", false);
    // The command's own "id" names the command; the channel's number is "streamId".
    auto id = a.maybe_integer("streamId", 0, k_max_channel_number - 1);
    // All fields are read before any error is looked at, and the first failure in this order is
    // reported: with both label and ordered wrong, the page hears about the label.
    for (const std::string* e : {label ? nullptr : &label.error(), ordered ? nullptr : &ordered.error(),
                                 retransmits ? nullptr : &retransmits.error(), lifetime ? nullptr : &lifetime.error(),
                                 protocol ? nullptr : &protocol.error(), negotiated ? nullptr : &negotiated.error(),
                                 id ? nullptr : &id.error()}) {
      if (e) return Fail(*e);
    }
    // The test is for presence, not value, so maxRetransmits 0 together with maxPacketLifeTime 0
    // is refused too.
    if (*retransmits && *lifetime) return Fail("maxRetransmits and maxPacketLifeTime cannot both be set");
    // streamId 0 satisfies this, since again only presence counts.
    if (*negotiated && !*id) return Fail("a negotiated channel needs a streamId");
    return CreateDataChannel{*label, *ordered, *retransmits, *lifetime, *protocol, *negotiated, *id};
  }
  if (op == "dcSend") {
    auto dcid = a.integer("dcid", 0, k_max_channel_number);
    if (!dcid) return Fail(dcid.error());
    auto text = a.text("text");
    if (!text) return Fail(text.error());
    return DcSend{*dcid, *text};
  }
  if (op == "dcClose") {
    auto dcid = a.integer("dcid", 0, k_max_channel_number);
    if (!dcid) return Fail(dcid.error());
    return DcClose{*dcid};
  }
  if (op == "setCodecPreferences") {
    auto tid = a.integer("tid", 0, k_max_channel_number);
    if (!tid) return Fail(tid.error());
    const Json* list = a.find("codecs");
    if (!list || !list->is_array() || list->size() > 8) return Fail("\"codecs\" must be a list of at most 8 names");
    SetCodecPreferences out{*tid, {}};
    for (const Json& v : *list) {
      // The order is kept because it is the order of preference. An empty list is accepted.
      if (!v.is_string() || (v != "VP8" && v != "H264")) return Fail("\"codecs\" may name only VP8 and H264");
      out.codecs.push_back(v.get<std::string>());
    }
    return out;
  }
  if (op == "requestKeyFrame") {
    auto tid = a.integer("tid", 0, k_max_channel_number);
    if (!tid) return Fail(tid.error());
    return RequestKeyFrame{*tid};
  }
  if (op == "setAudioOutput") {
    auto tid = a.integer("tid", 0, k_max_channel_number);
    if (!tid) return Fail(tid.error());
    // A JSON integer is a number here as well, so 1 and 1.0 mean the same level.
    auto level = a.number("level", 0, k_max_audio_level);
    if (!level) return Fail(level.error());
    auto feed = a.flag_or("feed", false);
    if (!feed) return Fail(feed.error());
    return SetAudioOutput{*tid, *level, *feed};
  }
  if (op == "openMicrophone") {
    const Json* device = a.find("device");
    // Missing and null both choose the default source, while an empty string is refused below
    // rather than read as the default.
    if (!device || device->is_null()) return OpenMicrophone{};
    auto name = a.text("device");
    if (!name) return Fail(name.error());
    if (name->empty() || name->size() > 512) return Fail("\"device\" must be 1 to 512 characters");
    return OpenMicrophone{*name};
  }
  if (op == "getStats") return GetStats{};
  if (op == "close") return Close{};
  return Fail("unknown op \"" + op + "\"");
}

}  // namespace

// Errors carry no id until a usable one has been read, and carry it from then on. For example
// {"id":7,"op":"dcClose"} fails with id 7 and the text: dcClose: "dcid" must be an integer from 0
// to 65535.
std::expected<Command, CommandError> read_command(std::string_view text) {
  auto parsed = parse_json_strict(text, k_command_max_depth);
  if (!parsed) return std::unexpected(CommandError{std::nullopt, "the frame is not valid JSON"});
  if (!parsed->is_object()) return std::unexpected(CommandError{std::nullopt, "the frame is not a JSON object"});
  auto id_field = parsed->find("id");
  auto id = id_field == parsed->end() ? std::nullopt : as_integer(*id_field);
  if (!id) return std::unexpected(CommandError{std::nullopt, "the command has no numeric id"});
  auto op = parsed->find("op");
  if (op == parsed->end() || !op->is_string()) return std::unexpected(CommandError{id, "the command has no op"});
  // Args refers to parsed, which lives until the return; the body holds its own copies of the
  // strings.
  auto body = read_body(op->get<std::string>(), Args(*parsed));
  if (!body) return std::unexpected(CommandError{id, op->get<std::string>() + ": " + body.error()});
  return Command{*id, std::move(*body)};
}

// The payload is a view into bytes, so the frame is usable only while the caller's buffer lives.
// Exactly 4 bytes give an empty payload.
std::optional<BinaryFrame> read_binary_frame(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 4 || bytes[1] != 0) return std::nullopt;
  if (bytes[0] < 1 || bytes[0] > 6) return std::nullopt;
  // High byte first: 0x01 0x02 gives 1 * 256 + 2 = 258.
  auto target = static_cast<std::uint16_t>((bytes[2] << 8) | bytes[3]);
  return BinaryFrame{static_cast<FrameKind>(bytes[0]), target, bytes.subspan(4)};
}

// No length is written, so the payload is whatever follows the 4 header bytes. Any kind can be
// written, including microphone, which read_binary_frame refuses.
std::vector<std::uint8_t> write_binary_frame(FrameKind kind, std::uint16_t target,
                                             std::span<const std::uint8_t> payload) {
  std::vector<std::uint8_t> out;
  out.reserve(payload.size() + 4);
  out.push_back(static_cast<std::uint8_t>(kind));
  out.push_back(0);
  out.push_back(static_cast<std::uint8_t>(target >> 8));
  out.push_back(static_cast<std::uint8_t>(target & 0xff));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

std::optional<VideoFrame> read_video_frame(std::span<const std::uint8_t> payload) {
  // The header alone is not enough: 12 bytes are refused and 13 is the shortest frame accepted.
  if (payload.size() <= k_video_header_bytes) return std::nullopt;
  // The mask keeps bits 1 to 7 of the flags, so 0 and 1 pass while 2 and 3 fail.
  if ((payload[0] & ~1u) != 0 || payload[2] != 0 || payload[3] != 0) return std::nullopt;
  // Checked before the cast below, so that codec only ever holds a named enumerator.
  if (payload[1] != static_cast<std::uint8_t>(VideoCodec::vp8) && payload[1] != static_cast<std::uint8_t>(VideoCodec::h264)) {
    return std::nullopt;
  }
  std::uint64_t timestamp = 0;
  // Each step moves the earlier bytes up by eight bits: a field ending in 01 00 gives 256.
  for (std::size_t i = 4; i < k_video_header_bytes; ++i) timestamp = (timestamp << 8) | payload[i];
  return VideoFrame{(payload[0] & 1u) != 0, static_cast<VideoCodec>(payload[1]), timestamp,
                    payload.subspan(k_video_header_bytes)};
}

// The vector starts zero-filled, which leaves bytes 2 and 3 at the zero that read_video_frame
// insists on.
std::vector<std::uint8_t> write_video_frame(const VideoFrame& frame) {
  std::vector<std::uint8_t> out(k_video_header_bytes);
  out[0] = frame.key ? 1 : 0;
  out[1] = static_cast<std::uint8_t>(frame.codec);
  // The shift runs from 56 down to 0, so the top byte lands in out[4] and the lowest in out[11].
  for (std::size_t i = 0; i < 8; ++i) out[4 + i] = static_cast<std::uint8_t>(frame.timestamp_us >> (56 - 8 * i));
  out.insert(out.end(), frame.data.begin(), frame.data.end());
  return out;
}

// Every value but h264 is named VP8, so a codec added to the enum needs its own case here.
const char* video_codec_name(VideoCodec codec) { return codec == VideoCodec::h264 ? "H264" : "VP8"; }

}  // namespace vantoria::media
