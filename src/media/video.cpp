#include "media/video.h"

#include <gst/app/app.h>

#include <cstdlib>

namespace vantoria::media {
namespace {

GstElement* make(const char* factory) {
  GstElement* e = gst_element_factory_make(factory, nullptr);
  if (!e) g_warning("vantoria-media: the GStreamer element %s is missing", factory);
  return e;
}

bool is_key_request(GstEvent* event) {
  if (GST_EVENT_TYPE(event) != GST_EVENT_CUSTOM_UPSTREAM) return false;
  const GstStructure* s = gst_event_get_structure(event);
  return s && gst_structure_has_name(s, "GstForceKeyUnit");
}

// A key frame request as the RTP session sends it for a picture loss indication (PLI). With "all-headers" set the
// session sends a full intra request (FIR) instead, whose sequence number only moves when the request's "count"
// does; a sender ignores a FIR it has answered, so after the first one a stream that lost track stayed frozen.
GstEvent* picture_loss_request() {
  return gst_event_new_custom(GST_EVENT_CUSTOM_UPSTREAM,
                              gst_structure_new("GstForceKeyUnit", "running-time", G_TYPE_UINT64, GST_CLOCK_TIME_NONE,
                                                "all-headers", G_TYPE_BOOLEAN, FALSE, "count", G_TYPE_UINT, 0u, nullptr));
}

const char* encoding_of(const GstSDPMedia* media, int pt, GstCaps** keep) {
  *keep = gst_sdp_media_get_caps_from_media(media, pt);
  if (!*keep || gst_caps_get_size(*keep) == 0) return nullptr;
  return gst_structure_get_string(gst_caps_get_structure(*keep, 0), "encoding-name");
}

}  // namespace

GstCaps* video_codec_caps(const std::vector<std::string>& order, guint ssrc) {
  std::vector<std::string> names = order;
  if (names.empty()) names = {"VP8", "H264"};
  GstCaps* caps = gst_caps_new_empty();
  for (const std::string& name : names) {
    GstStructure* s = nullptr;
    if (name == "VP8") {
      s = gst_structure_new("application/x-rtp", "media", G_TYPE_STRING, "video", "encoding-name", G_TYPE_STRING,
                            "VP8", "clock-rate", G_TYPE_INT, 90000, "payload", G_TYPE_INT, k_default_vp8_pt, nullptr);
    } else if (name == "H264") {
      // Constrained baseline, as every receiver decodes it.
      s = gst_structure_new("application/x-rtp", "media", G_TYPE_STRING, "video", "encoding-name", G_TYPE_STRING,
                            "H264", "clock-rate", G_TYPE_INT, 90000, "payload", G_TYPE_INT, k_default_h264_pt,
                            "packetization-mode", G_TYPE_STRING, "1", "profile-level-id", G_TYPE_STRING, "42e01f",
                            "level-asymmetry-allowed", G_TYPE_STRING, "1", nullptr);
    }
    if (!s) continue;
    if (ssrc != 0) gst_structure_set(s, "ssrc", G_TYPE_UINT, ssrc, nullptr);
    gst_caps_append_structure(caps, s);
  }
  return caps;
}

int payload_type_for(const GstSDPMedia* media, const char* encoding) {
  for (guint i = 0; media && i < gst_sdp_media_formats_len(media); ++i) {
    int pt = atoi(gst_sdp_media_get_format(media, i));
    GstCaps* caps = nullptr;
    const char* name = encoding_of(media, pt, &caps);
    bool match = name && g_ascii_strcasecmp(name, encoding) == 0;
    if (caps) gst_caps_unref(caps);
    if (match) return pt;
  }
  return -1;
}

std::string first_video_codec(const GstSDPMedia* media) {
  for (guint i = 0; media && i < gst_sdp_media_formats_len(media); ++i) {
    GstCaps* caps = nullptr;
    const char* name = encoding_of(media, atoi(gst_sdp_media_get_format(media, i)), &caps);
    std::string found;
    if (name && g_ascii_strcasecmp(name, "VP8") == 0) found = "VP8";
    if (name && g_ascii_strcasecmp(name, "H264") == 0) found = "H264";
    if (caps) gst_caps_unref(caps);
    if (!found.empty()) return found;
  }
  return "";
}

VideoSendChain::VideoSendChain(GstElement* pipeline, GstPad* sink, guint ssrc, std::function<void()> on_key_request)
    : pipeline_(pipeline),
      sink_(GST_PAD(gst_object_ref(sink))),
      ssrc_(ssrc),
      on_key_request_(new std::function<void()>(std::move(on_key_request))) {
  // Key frame requests travel upstream from the RTP session through webrtcbin's sink pad; they are caught there,
  // so a chain made later (or remade for another codec) misses none.
  gst_pad_add_probe(
      sink_, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM,
      [](GstPad*, GstPadProbeInfo* info, gpointer data) {
        if (is_key_request(GST_PAD_PROBE_INFO_EVENT(info))) (*static_cast<std::function<void()>*>(data))();
        return GST_PAD_PROBE_OK;
      },
      on_key_request_, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

VideoSendChain::~VideoSendChain() {
  tear_down();
  gst_object_unref(sink_);
}

void VideoSendChain::tear_down() {
  if (!source_) return;
  GstPad* src = gst_element_get_static_pad(payloader_, "src");
  gst_pad_unlink(src, sink_);
  gst_object_unref(src);
  for (GstElement* e : {source_, payloader_}) {
    gst_element_set_state(e, GST_STATE_NULL);
    gst_bin_remove(GST_BIN(pipeline_), e);
  }
  source_ = payloader_ = nullptr;
  have_codec_ = false;
}

bool VideoSendChain::build(VideoCodec codec) {
  tear_down();
  const bool h264 = codec == VideoCodec::h264;
  GstElement* source = make("appsrc");
  GstElement* payloader = make(h264 ? "rtph264pay" : "rtpvp8pay");
  if (!source || !payloader) {
    if (source) gst_object_unref(source);
    if (payloader) gst_object_unref(payloader);
    return false;
  }
  GstCaps* caps = h264 ? gst_caps_new_simple("video/x-h264", "stream-format", G_TYPE_STRING, "byte-stream",
                                             "alignment", G_TYPE_STRING, "au", nullptr)
                       : gst_caps_new_empty_simple("video/x-vp8");
  // Frames queue without a bound rather than being dropped: every later frame until a key frame needs each one.
  g_object_set(source, "caps", caps, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", FALSE, nullptr);
  gst_caps_unref(caps);
  if (h264) {
    g_object_set(payloader, "config-interval", -1, nullptr);
    gst_util_set_object_arg(G_OBJECT(payloader), "aggregate-mode", "zero-latency");
  } else {
    gst_util_set_object_arg(G_OBJECT(payloader), "picture-id-mode", "15-bit");
  }
  int pt = pt_[static_cast<int>(codec)];
  g_object_set(payloader, "pt", pt >= 0 ? pt : (h264 ? k_default_h264_pt : k_default_vp8_pt), nullptr);
  if (ssrc_ != 0) g_object_set(payloader, "ssrc", ssrc_, nullptr);
  gst_bin_add_many(GST_BIN(pipeline_), source, payloader, nullptr);
  gst_element_link(source, payloader);
  GstPad* src = gst_element_get_static_pad(payloader, "src");
  bool linked = gst_pad_link(src, sink_) == GST_PAD_LINK_OK;
  gst_object_unref(src);
  gst_element_sync_state_with_parent(payloader);
  gst_element_sync_state_with_parent(source);
  source_ = source;
  payloader_ = payloader;
  if (!linked) {
    tear_down();
    return false;
  }
  codec_ = codec;
  have_codec_ = true;
  base_ = GST_CLOCK_TIME_NONE;
  return true;
}

void VideoSendChain::set_payload_type(VideoCodec codec, int pt) {
  pt_[static_cast<int>(codec)] = pt;
  if (pt >= 0 && have_codec_ && codec == codec_) g_object_set(payloader_, "pt", pt, nullptr);
}

void VideoSendChain::push(const VideoFrame& frame, GstClockTime now) {
  if (!have_codec_ || frame.codec != codec_) {
    // A new chain starts at a key frame; anything before it could not be decoded.
    if (!frame.key || !build(frame.codec)) return;
  }
  GstBuffer* buffer = gst_buffer_new_memdup(frame.data.data(), frame.data.size());
  // Stamps keep the page's spacing of frames, anchored to the pipeline's running time at the start and again
  // when they drift from it (a pause in the capture, a clock step).
  GstClockTime pts = GST_CLOCK_TIME_NONE;
  if (base_ != GST_CLOCK_TIME_NONE && frame.timestamp_us >= base_us_) {
    pts = base_ + (frame.timestamp_us - base_us_) * GST_USECOND;
  }
  if (pts == GST_CLOCK_TIME_NONE ||
      (GST_CLOCK_TIME_IS_VALID(now) && (now > pts + 200 * GST_MSECOND || pts > now + 200 * GST_MSECOND))) {
    base_ = GST_CLOCK_TIME_IS_VALID(now) ? now : 0;
    base_us_ = frame.timestamp_us;
    pts = base_;
  }
  GST_BUFFER_PTS(buffer) = pts;
  if (!frame.key) GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
  ++frames_;
  gst_app_src_push_buffer(GST_APP_SRC(source_), buffer);
}

namespace {

struct ReceiveTap {
  GstElement* pipeline = nullptr;
  VideoCodec codec = VideoCodec::vp8;
  bool linked = false;
  std::function<void(std::vector<std::uint8_t>)> deliver;
  std::function<void(GstElement*, guint)> on_sink;
};

GstFlowReturn on_video_sample(GstAppSink* appsink, gpointer data) {
  auto* tap = static_cast<ReceiveTap*>(data);
  GstSample* sample = gst_app_sink_pull_sample(appsink);
  if (!sample) return GST_FLOW_EOS;
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  GstMapInfo map;
  if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
    GstClockTime pts = GST_BUFFER_PTS(buffer);
    VideoFrame frame{!GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT), tap->codec,
                     GST_CLOCK_TIME_IS_VALID(pts) ? pts / GST_USECOND : 0, {map.data, map.size}};
    tap->deliver(write_video_frame(frame));
    gst_buffer_unmap(buffer, &map);
  }
  gst_sample_unref(sample);
  return GST_FLOW_OK;
}

// queue → depayloader → capsfilter → appsink for the codec the stream's caps name, linked after `queue`.
void link_depayloader(ReceiveTap* tap, GstPad* queue_src, const char* encoding, guint ssrc) {
  const bool h264 = g_ascii_strcasecmp(encoding, "H264") == 0;
  if (!h264 && g_ascii_strcasecmp(encoding, "VP8") != 0) return;
  tap->codec = h264 ? VideoCodec::h264 : VideoCodec::vp8;
  GstElement* depay = make(h264 ? "rtph264depay" : "rtpvp8depay");
  GstElement* filter = make("capsfilter");
  GstElement* sink = make("appsink");
  if (!depay || !filter || !sink) {
    for (GstElement* e : {depay, filter, sink}) {
      if (e) gst_object_unref(e);
    }
    return;
  }
  g_object_set(depay, "request-keyframe", TRUE, "wait-for-keyframe", TRUE, nullptr);
  GstCaps* caps = h264 ? gst_caps_new_simple("video/x-h264", "stream-format", G_TYPE_STRING, "byte-stream",
                                             "alignment", G_TYPE_STRING, "au", nullptr)
                       : gst_caps_new_empty_simple("video/x-vp8");
  g_object_set(filter, "caps", caps, nullptr);
  gst_caps_unref(caps);
  g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = on_video_sample;
  gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, tap, nullptr);
  gst_bin_add_many(GST_BIN(tap->pipeline), depay, filter, sink, nullptr);
  gst_element_link_many(depay, filter, sink, nullptr);
  for (GstElement* e : {sink, filter, depay}) gst_element_sync_state_with_parent(e);
  GstPad* depay_sink = gst_element_get_static_pad(depay, "sink");
  gst_pad_link(queue_src, depay_sink);
  gst_object_unref(depay_sink);
  tap->linked = true;
  if (tap->on_sink) tap->on_sink(sink, ssrc);
}

}  // namespace

bool link_video_receiver(GstElement* pipeline, GstPad* pad, std::function<void(std::vector<std::uint8_t>)> deliver,
                         std::function<void(GstElement*, guint)> on_sink) {
  GstElement* queue = make("queue");
  if (!queue) return false;
  // webrtcbin adds its source pads when the descriptions are set, before any packet says which codec comes; the
  // depayloader is chosen when the stream's caps pass the queue.
  auto* tap = new ReceiveTap{pipeline, VideoCodec::vp8, false, std::move(deliver), std::move(on_sink)};
  gst_bin_add(GST_BIN(pipeline), queue);
  gst_element_sync_state_with_parent(queue);
  GstPad* queue_src = gst_element_get_static_pad(queue, "src");
  gst_pad_add_probe(
      queue_src, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
      [](GstPad* pad, GstPadProbeInfo* info, gpointer data) {
        auto* tap = static_cast<ReceiveTap*>(data);
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        if (tap->linked || GST_EVENT_TYPE(event) != GST_EVENT_CAPS) return GST_PAD_PROBE_OK;
        GstCaps* caps = nullptr;
        gst_event_parse_caps(event, &caps);
        const GstStructure* s = caps && gst_caps_get_size(caps) > 0 ? gst_caps_get_structure(caps, 0) : nullptr;
        const char* encoding = s ? gst_structure_get_string(s, "encoding-name") : nullptr;
        guint ssrc = 0;
        if (s) gst_structure_get_uint(s, "ssrc", &ssrc);
        if (encoding) link_depayloader(tap, pad, encoding, ssrc);
        return tap->linked ? GST_PAD_PROBE_REMOVE : GST_PAD_PROBE_OK;
      },
      tap, nullptr);
  // The depayloader asks for a key frame of its own when packets are lost: that request goes out as a PLI too.
  gst_pad_add_probe(
      queue_src, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM,
      [](GstPad*, GstPadProbeInfo* info, gpointer) {
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        if (!is_key_request(event)) return GST_PAD_PROBE_OK;
        gboolean all_headers = FALSE;
        if (gst_structure_get_boolean(gst_event_get_structure(event), "all-headers", &all_headers) && all_headers) {
          gst_event_unref(event);
          GST_PAD_PROBE_INFO_DATA(info) = picture_loss_request();
        }
        return GST_PAD_PROBE_OK;
      },
      nullptr, nullptr);
  gst_object_unref(queue_src);
  // The tap lives as long as the queue (and the appsink after it, which goes with the same pipeline).
  g_object_set_data_full(G_OBJECT(queue), "vantoria-video-tap", tap, [](gpointer d) { delete static_cast<ReceiveTap*>(d); });
  GstPad* sinkpad = gst_element_get_static_pad(queue, "sink");
  gst_pad_link(pad, sinkpad);
  gst_object_unref(sinkpad);
  return true;
}

void request_key_frame(GstElement* sink) {
  GstPad* pad = gst_element_get_static_pad(sink, "sink");
  gst_pad_push_event(pad, picture_loss_request());
  gst_object_unref(pad);
}

}  // namespace vantoria::media
