#pragma once
// The media service's reader of page frames: one text frame in, a validated
// command or an error out; one binary frame in, its kind, target and payload.
// Pure: no GStreamer, no sockets, never throws on bad input.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vantoria::media {

struct IceServer {
  std::vector<std::string> urls;
  std::optional<std::string> username;
  std::optional<std::string> credential;
};

struct Init {
  std::vector<IceServer> ice_servers;
  bool relay_only = false;
};
struct AddTransceiver {
  std::string kind;       // "audio" or "video"
  std::string direction;  // "sendrecv", "sendonly", "recvonly", "inactive"
  // What the page's sender is known by in the descriptions ("a=msid"): its streams and its track.
  std::vector<std::string> stream_ids;
  std::string track_id;
};
struct SetDirection {
  int tid = 0;
  std::string direction;
};
struct CreateOffer {
  bool ice_restart = false;
};
struct CreateAnswer {};
struct SetDescription {
  bool local = false;
  std::string type;  // "offer", "answer", "pranswer", "rollback"
  std::string sdp;
};
struct AddIceCandidate {
  std::string candidate;  // empty: the end of the remote candidates
  std::optional<int> mline_index;
  std::optional<std::string> mid;
};
struct CreateDataChannel {
  std::string label;
  bool ordered = true;
  std::optional<int> max_retransmits;
  std::optional<int> max_packet_life_time;
  std::string protocol;
  bool negotiated = false;
  std::optional<int> stream_id;
};
struct DcSend {
  int dcid = 0;
  std::string text;
};
struct DcClose {
  int dcid = 0;
};
struct GetStats {};
struct Close {};
// The order of the video codecs a transceiver offers ("VP8", "H264"), most wanted first.
struct SetCodecPreferences {
  int tid = 0;
  std::vector<std::string> codecs;
};
// Asks the sender of the video received on `tid` for a key frame.
struct RequestKeyFrame {
  int tid = 0;
};
// How a received sound plays: `level` scales what the service plays of it (0 silent, 1 as received), `feed` asks
// for its decoded frames on the socket too.
struct SetAudioOutput {
  int tid = 0;
  double level = 0;
  bool feed = false;
};
// A microphone socket's one command: record `device` (a source's name as the system's device list shows it) or,
// without one, the audio server's default source.
struct OpenMicrophone {
  std::optional<std::string> device;
};
inline constexpr double k_max_audio_level = 10.0;

using CommandBody = std::variant<Init, AddTransceiver, SetDirection, CreateOffer, CreateAnswer, SetDescription,
                                 AddIceCandidate, CreateDataChannel, DcSend, DcClose, GetStats, Close,
                                 SetCodecPreferences, RequestKeyFrame, SetAudioOutput, OpenMicrophone>;

struct Command {
  std::int64_t id = 0;
  CommandBody body;
};

struct CommandError {
  std::optional<std::int64_t> id;  // none when the frame had no usable id
  std::string message;
};

// Nesting deeper than this is refused while reading.
inline constexpr int k_command_max_depth = 16;

std::expected<Command, CommandError> read_command(std::string_view text);

// Binary frames: byte 0 the kind, byte 1 zero, bytes 2-3 the target (big-endian), then the payload.
enum class FrameKind : std::uint8_t {
  send_audio = 1,
  received_audio = 2,
  send_data = 3,
  received_data = 4,
  send_video = 5,
  received_video = 6,
  microphone = 7,
};

struct BinaryFrame {
  FrameKind kind;
  std::uint16_t target;
  std::span<const std::uint8_t> payload;
};

// The frame, or none when it is shorter than its header, byte 1 is not zero or the kind is unknown (the
// microphone's kind 7 goes only to the page: it is unknown here too).
std::optional<BinaryFrame> read_binary_frame(std::span<const std::uint8_t> bytes);

std::vector<std::uint8_t> write_binary_frame(FrameKind kind, std::uint16_t target,
                                             std::span<const std::uint8_t> payload);

// An encoded video frame (the payload of kinds 5 and 6): byte 0 the flags (bit 0: a key frame), byte 1 the codec,
// bytes 2-3 zero, bytes 4-11 the capture time in microseconds (big-endian), then the frame itself.
enum class VideoCodec : std::uint8_t { vp8 = 1, h264 = 2 };

struct VideoFrame {
  bool key = false;
  VideoCodec codec = VideoCodec::vp8;
  std::uint64_t timestamp_us = 0;
  std::span<const std::uint8_t> data;
};

inline constexpr std::size_t k_video_header_bytes = 12;

// The frame, or none when the header is short, a reserved bit or byte is set, the codec is unknown or no data
// follows.
std::optional<VideoFrame> read_video_frame(std::span<const std::uint8_t> payload);

std::vector<std::uint8_t> write_video_frame(const VideoFrame& frame);

// The codec's name in the descriptions ("VP8", "H264").
const char* video_codec_name(VideoCodec codec);

}  // namespace vantoria::media
