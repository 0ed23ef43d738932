#pragma once
// Video of a peer connection: the page encodes and decodes (WebCodecs), so the
// service only pays frames the page encoded into RTP and hands the page the
// frames it receives, still encoded. Elements live in the peer's pipeline.
#include <gst/gst.h>
#include <gst/sdp/sdp.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "media/command.h"

namespace vantoria::media {

inline constexpr int k_default_vp8_pt = 96;
inline constexpr int k_default_h264_pt = 102;

// RTP caps of the video codecs, in the order given ("VP8", "H264"; empty: VP8 first); `ssrc` 0 leaves it out.
GstCaps* video_codec_caps(const std::vector<std::string>& order, guint ssrc);

// The codec a description's section agreed on for `encoding` ("VP8", "H264"): its payload type, or -1.
int payload_type_for(const GstSDPMedia* media, const char* encoding);

// The first of the section's formats the page can encode, by name ("VP8", "H264"), or "".
std::string first_video_codec(const GstSDPMedia* media);

// Frames the page encoded → appsrc → payloader → `sink` (a sink pad of webrtcbin). Made when the first frame of
// a codec comes; a frame of another codec makes a new chain.
class VideoSendChain {
 public:
  // `on_key_request` runs on a streaming thread when the far side asks for a key frame (PLI or FIR).
  VideoSendChain(GstElement* pipeline, GstPad* sink, guint ssrc, std::function<void()> on_key_request);
  ~VideoSendChain();
  VideoSendChain(const VideoSendChain&) = delete;
  VideoSendChain& operator=(const VideoSendChain&) = delete;

  void push(const VideoFrame& frame, GstClockTime now);
  // The payload type the descriptions agreed on for `codec`, or -1 to keep the default.
  void set_payload_type(VideoCodec codec, int pt);
  guint64 frames_sent() const { return frames_; }

 private:
  bool build(VideoCodec codec);
  void tear_down();

  GstElement* pipeline_;
  GstPad* sink_;  // owned reference
  guint ssrc_;
  std::function<void()>* on_key_request_;  // freed with the probe
  GstElement* source_ = nullptr;
  GstElement* payloader_ = nullptr;
  bool have_codec_ = false;
  VideoCodec codec_ = VideoCodec::vp8;
  int pt_[3] = {-1, -1, -1};
  GstClockTime base_ = GST_CLOCK_TIME_NONE;
  std::uint64_t base_us_ = 0;
  guint64 frames_ = 0;
};

// A received video stream on `pad` of webrtcbin: depayloaded (asking for a key frame when packets were lost)
// and handed to `deliver` still encoded, on a streaming thread. The depayloader follows the stream's caps; once it
// is made, `on_sink` is told of the sink at the end (the element to ask for key frames) and the stream's SSRC.
bool link_video_receiver(GstElement* pipeline, GstPad* pad, std::function<void(std::vector<std::uint8_t>)> deliver,
                         std::function<void(GstElement*, guint)> on_sink);

// Asks the sender of what `sink` receives for a key frame.
void request_key_frame(GstElement* sink);

}  // namespace vantoria::media
