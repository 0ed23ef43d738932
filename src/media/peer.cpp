#include "media/peer.h"

#define GST_USE_UNSTABLE_API
#include <gst/app/app.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>
#include <nice/nice.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

#include "media/command.h"
#include "media/later.h"
#include "media/speakers.h"
#include "media/stats.h"
#include "media/video.h"
#include "shell/json.h"

namespace vantoria::media {
namespace {

constexpr int k_rate = 48000;
constexpr std::size_t k_chunk_bytes = k_rate / 50 * 2;  // 20 ms of mono s16
constexpr unsigned k_placing_chunks = 25;                // 500 ms
constexpr int k_default_opus_pt = 111;
constexpr guint k_buffered_report_ms = 50;

class PeerImpl;

// What webrtcbin's threads may touch: fixed at creation, shared by every callback.
struct Shared {
  GMainContext* context = nullptr;
  std::weak_ptr<PeerImpl> peer;
  GstElement* pipeline = nullptr;
  GstElement* webrtc = nullptr;
  std::atomic<int> next_dcid{0};
};

// Runs `fn` on the main loop later, never inline (no re-entry into a command in progress).
void post(const std::shared_ptr<Shared>& shared, std::function<void(PeerImpl&)> fn) {
  run_later(shared->context, shared->peer, std::move(fn));
}

// Signal user data: a reference to the shared part, freed with the handler.
struct Handle {
  std::shared_ptr<Shared> shared;
  int number = -1;  // tid or dcid
  std::vector<std::uint8_t> pending;  // received audio not yet sent (one streaming thread)
  guint ssrc = 0;   // received audio: the stream's SSRC
  GstWebRTCRTPTransceiver* transceiver = nullptr;  // received audio: the transceiver webrtcbin put it on (owned)
  std::shared_ptr<Speakers::Voice> voice = nullptr;  // received audio played here
  // received audio played here: whether the page wants its frames too, and the chunks since the last one posted
  std::shared_ptr<std::atomic<bool>> fed = nullptr;
  unsigned unposted = 0;
  ~Handle() {
    if (transceiver) gst_object_unref(transceiver);
  }
};

void free_handle(gpointer data, GClosure*) { delete static_cast<Handle*>(data); }

template <typename F>
gulong connect(gpointer instance, const char* signal, F callback, Handle* handle) {
  return g_signal_connect_data(instance, signal, G_CALLBACK(+callback), handle, free_handle, GConnectFlags(0));
}

std::string enum_nick(GType type, int value) {
  GEnumClass* klass = static_cast<GEnumClass*>(g_type_class_ref(type));
  GEnumValue* v = g_enum_get_value(klass, value);
  std::string nick = v ? v->value_nick : "";
  g_type_class_unref(klass);
  return nick;
}
int enum_from_nick(GType type, const std::string& nick) {
  GEnumClass* klass = static_cast<GEnumClass*>(g_type_class_ref(type));
  GEnumValue* v = g_enum_get_value_by_nick(klass, nick.c_str());
  int value = v ? v->value : 0;
  g_type_class_unref(klass);
  return value;
}
std::string property_nick(gpointer object, const char* property) {
  GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(object), property);
  if (!spec) return "";
  int value = 0;
  g_object_get(object, property, &value, nullptr);
  return enum_nick(spec->value_type, value);
}

std::string error_text(const GstStructure* reply, const char* fallback) {
  GError* error = nullptr;
  if (reply && gst_structure_has_field(reply, "error")) {
    gst_structure_get(reply, "error", G_TYPE_ERROR, &error, nullptr);
  }
  std::string text = error && error->message ? error->message : fallback;
  if (error) g_error_free(error);
  return text;
}

Json nullable(int value) { return value < 0 ? Json(nullptr) : Json(value); }

// Whether a description's section asks for Opus with discontinuous transmission (`usedtx=1` on its Opus format).
bool asks_for_dtx(const GstSDPMedia* media) {
  int pt = payload_type_for(media, "OPUS");
  if (pt < 0) return false;
  GstCaps* caps = gst_sdp_media_get_caps_from_media(media, pt);
  bool dtx = caps && gst_caps_get_size(caps) &&
             g_strcmp0(gst_structure_get_string(gst_caps_get_structure(caps, 0), "usedtx"), "1") == 0;
  if (caps) gst_caps_unref(caps);
  return dtx;
}

GstCaps* codec_caps(const std::string& kind) {
  if (kind == "audio") {
    return gst_caps_new_simple("application/x-rtp", "media", G_TYPE_STRING, "audio", "encoding-name", G_TYPE_STRING,
                               "OPUS", "clock-rate", G_TYPE_INT, k_rate, "payload", G_TYPE_INT, k_default_opus_pt,
                               "encoding-params", G_TYPE_STRING, "2", "minptime", G_TYPE_STRING, "10",
                               "useinbandfec", G_TYPE_STRING, "1", nullptr);
  }
  return video_codec_caps({}, 0);
}

// The m-section at `index` of a description, or none.
const GstSDPMedia* media_at(GstWebRTCSessionDescription* desc, guint index) {
  if (!desc || index >= gst_sdp_message_medias_len(desc->sdp)) return nullptr;
  return gst_sdp_message_get_media(desc->sdp, index);
}

GstWebRTCSessionDescription* description(GstElement* webrtc, const char* property) {
  GstWebRTCSessionDescription* desc = nullptr;
  g_object_get(webrtc, property, &desc, nullptr);
  return desc;
}

struct AudioSender {
  GstWebRTCRTPTransceiver* transceiver = nullptr;  // owned reference
  GstElement* source = nullptr;
  GstElement* encoder = nullptr;
  GstElement* payloader = nullptr;
  std::uint64_t samples = 0;
  GstClockTime base = GST_CLOCK_TIME_NONE;
  bool dtx = false;
};

// What a sending transceiver is known by in the descriptions: its SSRC, the page's streams and track.
struct SenderId {
  guint ssrc = 0;
  std::vector<std::string> streams;
  std::string track;
};

// webrtcbin names a sender's media after its own objects ("a=ssrc:<n> msid:<cname> webrtctransceiverN"), but the
// far side matches a published track by the ids the page knows it by (RFC 8830 "a=msid"). Each section that
// carries one of `ids`' SSRCs is given the page's ids instead.
void apply_sender_ids(GstSDPMessage* sdp, const std::vector<SenderId>& ids) {
  for (guint m = 0; m < gst_sdp_message_medias_len(sdp); ++m) {
    auto* media = const_cast<GstSDPMedia*>(gst_sdp_message_get_media(sdp, m));
    const SenderId* found = nullptr;
    for (guint a = 0; a < gst_sdp_media_attributes_len(media) && !found; ++a) {
      const GstSDPAttribute* attr = gst_sdp_media_get_attribute(media, a);
      if (g_strcmp0(attr->key, "ssrc") != 0 || !attr->value) continue;
      guint64 ssrc = g_ascii_strtoull(attr->value, nullptr, 10);
      for (const SenderId& id : ids) {
        if (id.ssrc == ssrc) found = &id;
      }
    }
    if (!found) continue;
    for (guint a = gst_sdp_media_attributes_len(media); a-- > 0;) {
      const GstSDPAttribute* attr = gst_sdp_media_get_attribute(media, a);
      const bool ssrc_msid = g_strcmp0(attr->key, "ssrc") == 0 && attr->value && strstr(attr->value, " msid:");
      if (g_strcmp0(attr->key, "msid") == 0 || ssrc_msid) gst_sdp_media_remove_attribute(media, a);
    }
    const std::string first = found->streams.empty() ? "-" : found->streams.front();
    if (found->streams.empty()) {
      gst_sdp_media_add_attribute(media, "msid", ("- " + found->track).c_str());
    }
    for (const std::string& stream : found->streams) {
      gst_sdp_media_add_attribute(media, "msid", (stream + " " + found->track).c_str());
    }
    gst_sdp_media_add_attribute(media, "ssrc",
                                (std::to_string(found->ssrc) + " msid:" + first + " " + found->track).c_str());
  }
}

// A video transceiver the page sends on: webrtcbin's sink pad for it, and the chain that pays the page's frames.
struct VideoSender {
  GstWebRTCRTPTransceiver* transceiver = nullptr;  // owned reference
  int tid = -1;
  guint ssrc = 0;
  std::unique_ptr<VideoSendChain> chain;
};

struct Channel {
  GstWebRTCDataChannel* channel = nullptr;  // owned reference
  std::uint64_t last_reported = 0;
  guint report_timer = 0;
};

using QueueItem = std::variant<Command, CommandError>;

class PeerImpl : public Peer, public std::enable_shared_from_this<PeerImpl> {
 public:
  PeerImpl(PeerOutput& output, std::shared_ptr<Shared> shared) : output_(&output), shared_(std::move(shared)) {}
  ~PeerImpl() override { shut_down(); }

  bool build(bool loopback_only, std::string& error);
  void on_text(std::string_view text) override;
  void on_binary(std::span<const std::uint8_t> bytes) override;
  void shut_down() override;

  // Posted from webrtcbin's threads.
  void send_state();
  void send_candidate(guint mline, const std::string& candidate);
  void adopt_channel(int dcid, GstWebRTCDataChannel* channel, bool announce);
  void send_event(Json event);
  void send_frame(FrameKind kind, int target, std::span<const std::uint8_t> payload);
  void send_received_audio(guint ssrc, GstWebRTCRTPTransceiver* transceiver,
                           const std::shared_ptr<Speakers::Voice>& voice, const std::shared_ptr<std::atomic<bool>>& fed,
                           std::span<const std::uint8_t> payload);
  void remember_remote_ssrcs(const GstSDPMessage* sdp);
  void report_buffered(int dcid);
  void adopt_video_receiver(guint ssrc, std::shared_ptr<GstWebRTCRTPTransceiver> guess, GstElement* sink);
  void send_received_video(guint ssrc, GstWebRTCRTPTransceiver* guess, std::span<const std::uint8_t> frame);
  int received_tid(guint ssrc, GstWebRTCRTPTransceiver* guess);

 private:
  void pump();
  void run(const Command& command);
  void reply(std::int64_t id, Json fields);
  void fail(std::int64_t id, const std::string& message);
  void finish_async(std::int64_t id, std::expected<Json, std::string> result);
  template <typename Reply>
  void with_promise(std::int64_t id, const char* signal, Reply make, gpointer argument, bool described = false);

  Json transceivers() const;
  std::vector<GstWebRTCRTPTransceiver*> transceiver_list() const;
  GstWebRTCRTPTransceiver* add_audio_sender(GstWebRTCRTPTransceiver* transceiver, GstCaps* caps);
  void follow_descriptions();
  void prepare_for_offer(const GstSDPMessage* offer);
  void push_audio(int tid, std::span<const std::uint8_t> pcm);
  GstWebRTCRTPTransceiver* add_video_sender(GstCaps* caps, guint ssrc);
  void push_video(int tid, std::span<const std::uint8_t> payload);
  std::expected<Json, std::string> set_codec_preferences(const SetCodecPreferences& c);
  std::expected<void, std::string> apply_init(const Init& init);
  std::expected<Json, std::string> add_candidate(const AddIceCandidate& c);
  std::expected<Json, std::string> create_channel(const CreateDataChannel& c);
  void watch_buffered(int dcid);
  void set_audio_output(const SetAudioOutput& c);

  PeerOutput* output_;
  std::shared_ptr<Shared> shared_;
  std::deque<QueueItem> queue_;
  bool busy_ = false;
  bool down_ = false;
  std::map<GstWebRTCRTPTransceiver*, AudioSender> senders_;
  std::vector<SenderId> sender_ids_;
  // The SSRCs of the remote description's sections, by mid, and the transceiver each was found on. webrtcbin
  // binds a stream to a section only when its SSRC was described before the stream's first packet came; a stream
  // that came first stays on the first section, so received sound is placed by its SSRC here.
  std::map<guint, std::string> remote_ssrc_mid_;
  std::map<guint, int> ssrc_tid_;
  std::map<int, Channel> channels_;
  std::map<GstWebRTCRTPTransceiver*, VideoSender> video_senders_;
  // Received video by SSRC: the appsink at its end (owned reference) and the transceiver webrtcbin gave its pad.
  struct VideoReceiver {
    GstElement* sink = nullptr;
    std::shared_ptr<GstWebRTCRTPTransceiver> guess;
  };
  std::map<guint, VideoReceiver> video_receivers_;
  // How the page wants each transceiver's received sound played (silent until it says), and the loudness each
  // received stream plays at now, by SSRC.
  struct AudioOutput {
    double level = 0;
    bool feed = false;
  };
  std::map<int, AudioOutput> audio_outputs_;
  struct PlayedAudio {
    std::shared_ptr<Speakers::Voice> voice;
    std::shared_ptr<std::atomic<bool>> fed;
    int tid = -1;
    double level = -1;
  };
  std::map<guint, PlayedAudio> played_audio_;
  // Transceivers made for a remote offer's section, until webrtcbin places them: that section's mid and index.
  std::map<GstWebRTCRTPTransceiver*, std::pair<std::string, int>> planned_;
  Json last_state_;
};

// ---- callbacks from webrtcbin's threads

void on_ice_candidate(GstElement*, guint mline, gchar* candidate, Handle* h) {
  std::string text = candidate ? candidate : "";
  post(h->shared, [mline, text](PeerImpl& p) { p.send_candidate(mline, text); });
}

void on_state_notify(GObject*, GParamSpec*, Handle* h) {
  post(h->shared, [](PeerImpl& p) { p.send_state(); });
}

void connect_channel(GstWebRTCDataChannel* channel, const std::shared_ptr<Shared>& shared, int dcid);

void on_data_channel(GstElement*, GstWebRTCDataChannel* channel, Handle* h) {
  int dcid = h->shared->next_dcid++;
  // Signals first, on this thread, so that no message sent right after the opening is missed.
  connect_channel(channel, h->shared, dcid);
  gst_object_ref(channel);
  post(h->shared, [dcid, channel](PeerImpl& p) {
    p.adopt_channel(dcid, channel, true);
    gst_object_unref(channel);
  });
}

void on_channel_string(GstWebRTCDataChannel*, gchar* text, Handle* h) {
  Json event = {{"ev", "dcmessage"}, {"dcid", h->number}, {"text", text ? text : ""}};
  post(h->shared, [event = std::move(event)](PeerImpl& p) { p.send_event(event); });
}

void on_channel_data(GstWebRTCDataChannel*, GBytes* data, Handle* h) {
  gsize size = 0;
  const auto* bytes = data ? static_cast<const std::uint8_t*>(g_bytes_get_data(data, &size)) : nullptr;
  std::vector<std::uint8_t> copy(bytes, bytes + size);
  int dcid = h->number;
  post(h->shared, [dcid, copy = std::move(copy)](PeerImpl& p) { p.send_frame(FrameKind::received_data, dcid, copy); });
}

void on_channel_error(GstWebRTCDataChannel*, GError* error, Handle* h) {
  Json event = {{"ev", "dcerror"}, {"dcid", h->number}, {"error", error && error->message ? error->message : "error"}};
  post(h->shared, [event = std::move(event)](PeerImpl& p) { p.send_event(event); });
}

void on_channel_state(GObject* channel, GParamSpec*, Handle* h) {
  std::string state = property_nick(channel, "ready-state");
  if (state != "open" && state != "closing" && state != "closed") return;
  Json event = {{"ev", "dcstate"}, {"dcid", h->number}, {"state", state}};
  post(h->shared, [event = std::move(event)](PeerImpl& p) { p.send_event(event); });
}

void on_channel_low(GstWebRTCDataChannel*, Handle* h) {
  int dcid = h->number;
  post(h->shared, [dcid](PeerImpl& p) { p.report_buffered(dcid); });
}

void connect_channel(GstWebRTCDataChannel* channel, const std::shared_ptr<Shared>& shared, int dcid) {
  connect(channel, "on-message-string", on_channel_string, new Handle{shared, dcid, {}});
  connect(channel, "on-message-data", on_channel_data, new Handle{shared, dcid, {}});
  connect(channel, "on-error", on_channel_error, new Handle{shared, dcid, {}});
  connect(channel, "notify::ready-state", on_channel_state, new Handle{shared, dcid, {}});
  connect(channel, "on-buffered-amount-low", on_channel_low, new Handle{shared, dcid, {}});
}

// Received audio: 20 ms chunks of s16le mono at 48 kHz to the page.
GstFlowReturn on_received_sample(GstAppSink* sink, gpointer data) {
  auto* h = static_cast<Handle*>(data);
  GstSample* sample = gst_app_sink_pull_sample(sink);
  if (!sample) return GST_FLOW_EOS;
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  GstMapInfo map;
  if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
    if (h->voice) h->voice->push({reinterpret_cast<const std::int16_t*>(map.data), map.size / 2});
    h->pending.insert(h->pending.end(), map.data, map.data + map.size);
    gst_buffer_unmap(buffer, &map);
  }
  gst_sample_unref(sample);
  while (h->pending.size() >= k_chunk_bytes) {
    std::vector<std::uint8_t> chunk(h->pending.begin(), h->pending.begin() + k_chunk_bytes);
    h->pending.erase(h->pending.begin(), h->pending.begin() + k_chunk_bytes);
    // Sound played here that the page does not read goes to the main loop only now and then, to be placed on its
    // transceiver and given its loudness (again after a new description).
    if (h->voice && !h->fed->load() && h->unposted++ % k_placing_chunks != 0) continue;
    guint ssrc = h->ssrc;
    GstWebRTCRTPTransceiver* transceiver = h->transceiver;
    post(h->shared, [transceiver, ssrc, voice = h->voice, fed = h->fed, chunk = std::move(chunk)](PeerImpl& p) {
      p.send_received_audio(ssrc, transceiver, voice, fed, chunk);
    });
  }
  return GST_FLOW_OK;
}

int transceiver_index(GstElement* webrtc, GstWebRTCRTPTransceiver* wanted) {
  GArray* list = nullptr;
  g_signal_emit_by_name(webrtc, "get-transceivers", &list);
  int found = -1;
  for (guint i = 0; list && i < list->len; ++i) {
    if (g_array_index(list, GstWebRTCRTPTransceiver*, i) == wanted) found = static_cast<int>(i);
  }
  if (list) g_array_unref(list);
  return found;
}

GstElement* make(const char* factory) {
  GstElement* e = gst_element_factory_make(factory, nullptr);
  if (!e) g_warning("vantoria-media: the GStreamer element %s is missing", factory);
  return e;
}

// A stream webrtcbin receives: Opus is decoded (with loss concealment) and handed to the page; anything else
// is dropped here.
void on_pad_added(GstElement*, GstPad* pad, Handle* h) {
  if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
  GstCaps* caps = gst_pad_get_current_caps(pad);
  if (!caps) caps = gst_pad_query_caps(pad, nullptr);
  const GstStructure* s = caps && gst_caps_get_size(caps) > 0 ? gst_caps_get_structure(caps, 0) : nullptr;
  const char* encoding = s ? gst_structure_get_string(s, "encoding-name") : nullptr;
  bool opus = encoding && g_ascii_strcasecmp(encoding, "OPUS") == 0;
  const char* media_name = s ? gst_structure_get_string(s, "media") : nullptr;
  const std::string media = media_name ? media_name : "";
  guint stream_ssrc = 0;
  if (s) gst_structure_get_uint(s, "ssrc", &stream_ssrc);
  if (caps) gst_caps_unref(caps);

  GstElement* bin = h->shared->pipeline;
  // Video is told by the stream's caps, not by the transceiver webrtcbin gave the pad: a stream that arrives before
  // the description naming its SSRC is put on a guessed transceiver, maybe one of sound. Which transceiver it
  // belongs to is settled per frame on the main loop, by the SSRC the remote description names.
  if (media == "video") {
    GstWebRTCRTPTransceiver* guess = nullptr;
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(pad), "transceiver")) {
      g_object_get(pad, "transceiver", &guess, nullptr);
    }
    std::shared_ptr<GstWebRTCRTPTransceiver> owner(guess, [](GstWebRTCRTPTransceiver* t) {
      if (t) gst_object_unref(t);
    });
    auto shared = h->shared;
    link_video_receiver(
        bin, pad,
        [shared, owner, ssrc = stream_ssrc](std::vector<std::uint8_t> frame) {
          post(shared, [owner, ssrc, frame = std::move(frame)](PeerImpl& p) { p.send_received_video(ssrc, owner.get(), frame); });
        },
        [shared, owner, ssrc = stream_ssrc](GstElement* sink, guint caps_ssrc) {
          gst_object_ref(sink);
          guint id = caps_ssrc != 0 ? caps_ssrc : ssrc;
          post(shared, [owner, id, sink](PeerImpl& p) { p.adopt_video_receiver(id, owner, sink); });
        });
    return;
  }
  if (!opus) {
    GstElement* sink = make("fakesink");
    gst_bin_add(GST_BIN(bin), sink);
    gst_element_sync_state_with_parent(sink);
    GstPad* sinkpad = gst_element_get_static_pad(sink, "sink");
    gst_pad_link(pad, sinkpad);
    gst_object_unref(sinkpad);
    return;
  }
  // webrtcbin may add this pad while it holds its own lock: nothing here may call back into it (its
  // transceiver list is read on the main loop instead).
  GstWebRTCRTPTransceiver* transceiver = nullptr;
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(pad), "transceiver")) {
    g_object_get(pad, "transceiver", &transceiver, nullptr);
  }
  guint ssrc = 0;
  if (GstCaps* current = gst_pad_get_current_caps(pad)) {
    if (gst_caps_get_size(current) > 0) gst_structure_get_uint(gst_caps_get_structure(current, 0), "ssrc", &ssrc);
    gst_caps_unref(current);
  }

  // Decoded in the thread that hands the stream out of the jitter buffer: a queue here would only add a thread
  // and a wake-up per packet.
  GstElement* depay = make("rtpopusdepay");
  GstElement* decoder = make("opusdec");
  GstElement* convert = make("audioconvert");
  GstElement* resample = make("audioresample");
  GstElement* filter = make("capsfilter");
  GstElement* sink = make("appsink");
  if (!depay || !decoder || !convert || !resample || !filter || !sink) return;
  g_object_set(decoder, "plc", TRUE, "use-inband-fec", TRUE, nullptr);
  GstCaps* raw = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "rate", G_TYPE_INT, k_rate,
                                     "channels", G_TYPE_INT, 1, "layout", G_TYPE_STRING, "interleaved", nullptr);
  g_object_set(filter, "caps", raw, nullptr);
  gst_caps_unref(raw);
  g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
  // Played here, the decoded sound joins the mix of the service's speakers as it comes (the jitter buffer has
  // paced it), at the loudness the page asks for; the page gets the frames too only while it reads them.
  auto* handle = new Handle{h->shared, -1, {}, ssrc, transceiver};
  handle->voice = Speakers::join();
  if (handle->voice) handle->fed = std::make_shared<std::atomic<bool>>(false);
  gst_bin_add_many(GST_BIN(bin), depay, decoder, convert, resample, filter, sink, nullptr);
  gst_element_link_many(depay, decoder, convert, resample, filter, sink, nullptr);
  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = on_received_sample;
  gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, handle, [](gpointer d) { delete static_cast<Handle*>(d); });
  for (GstElement* e : {sink, filter, resample, convert, decoder, depay}) {
    gst_element_sync_state_with_parent(e);
  }
  GstPad* sinkpad = gst_element_get_static_pad(depay, "sink");
  gst_pad_link(pad, sinkpad);
  gst_object_unref(sinkpad);
}

// ---- the peer connection on the main loop

void PeerImpl::remember_remote_ssrcs(const GstSDPMessage* sdp) {
  remote_ssrc_mid_.clear();
  ssrc_tid_.clear();
  for (guint i = 0; i < gst_sdp_message_medias_len(sdp); ++i) {
    const GstSDPMedia* media = gst_sdp_message_get_media(sdp, i);
    const char* mid = gst_sdp_media_get_attribute_val(media, "mid");
    if (!mid) continue;
    for (guint a = 0; a < gst_sdp_media_attributes_len(media); ++a) {
      const GstSDPAttribute* attr = gst_sdp_media_get_attribute(media, a);
      if (g_strcmp0(attr->key, "ssrc") != 0 || !attr->value) continue;
      remote_ssrc_mid_[static_cast<guint>(g_ascii_strtoull(attr->value, nullptr, 10))] = mid;
    }
  }
}

void PeerImpl::send_received_audio(guint ssrc, GstWebRTCRTPTransceiver* transceiver,
                                   const std::shared_ptr<Speakers::Voice>& voice,
                                   const std::shared_ptr<std::atomic<bool>>& fed, std::span<const std::uint8_t> payload) {
  if (down_) return;
  int tid = received_tid(ssrc, transceiver);
  if (tid < 0) return;
  const AudioOutput& wanted = audio_outputs_[tid];
  if (voice) {
    PlayedAudio& played = played_audio_[ssrc];
    played.voice = voice;
    played.fed = fed;
    if (played.tid != tid || played.level != wanted.level) {
      voice->set_level(wanted.level);
      played.tid = tid;
      played.level = wanted.level;
    }
    fed->store(wanted.feed);
  }
  // sound played here reaches the page only while it reads it
  if (!voice || wanted.feed) send_frame(FrameKind::received_audio, tid, payload);
}

void PeerImpl::set_audio_output(const SetAudioOutput& c) {
  audio_outputs_[c.tid] = AudioOutput{c.level, c.feed};
  for (auto& [ssrc, played] : played_audio_) {
    if (played.tid != c.tid) continue;
    played.fed->store(c.feed);
    if (played.level == c.level) continue;
    played.voice->set_level(c.level);
    played.level = c.level;
  }
}

bool PeerImpl::build(bool loopback_only, std::string& error) {
  GstElement* pipeline = gst_pipeline_new(nullptr);
  GstElement* webrtc = make("webrtcbin");
  if (!webrtc) {
    gst_object_unref(pipeline);
    error = "webrtcbin is not installed";
    return false;
  }
  g_object_set(webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
  // webrtcbin's RTP sinks send each packet at its time plus the pipeline's latency, and that latency counts the
  // receiving jitter buffer (200 ms): sent sound would wait that long. The page's frames come at their own pace, so
  // packets go out as soon as they are made.
  // A jitter buffer holds a stream's first packets until its whole latency has passed; it starts as soon as a few
  // packets have come in order instead, so the first sound of a call or a room is not held back.
  g_signal_connect(pipeline, "deep-element-added", G_CALLBACK(+[](GstBin*, GstBin*, GstElement* element, gpointer) {
                     GstElementFactory* factory = gst_element_get_factory(element);
                     const char* name = factory ? GST_OBJECT_NAME(factory) : "";
                     if (g_strcmp0(name, "nicesink") == 0) {
                       g_object_set(element, "sync", FALSE, nullptr);
                     } else if (g_strcmp0(name, "rtpjitterbuffer") == 0 &&
                                g_object_class_find_property(G_OBJECT_GET_CLASS(element), "faststart-min-packets")) {
                       g_object_set(element, "faststart-min-packets", 2u, nullptr);
                     }
                   }),
                   nullptr);
  gst_bin_add(GST_BIN(pipeline), webrtc);
  shared_->pipeline = pipeline;
  shared_->webrtc = webrtc;

  // libnice leaves loopback addresses out. On a machine whose only interface is loopback (and in tests that
  // keep to 127.0.0.1) the agent gets 127.0.0.1 as its one address, so that a peer on this machine is reached.
  GstWebRTCICE* ice = nullptr;
  g_object_get(webrtc, "ice-agent", &ice, nullptr);
  NiceAgent* agent = nullptr;
  if (ice && g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent")) {
    g_object_get(ice, "agent", &agent, nullptr);
  }
  if (agent) {
    // No port mappings asked of the network's router (the agent's UPnP): browsers never ask for them, and the
    // media server is reached without them.
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(agent), "upnp")) g_object_set(agent, "upnp", FALSE, nullptr);
    GList* addresses = loopback_only ? nullptr : nice_interfaces_get_local_ips(FALSE);
    if (!addresses) {
      NiceAddress loopback;
      nice_address_init(&loopback);
      nice_address_set_from_string(&loopback, "127.0.0.1");
      nice_agent_add_local_address(agent, &loopback);
    }
    g_list_free_full(addresses, g_free);
    g_object_unref(agent);
  }
  if (ice) gst_object_unref(ice);

  connect(webrtc, "on-ice-candidate", on_ice_candidate, new Handle{shared_, -1, {}});
  for (const char* p : {"notify::signaling-state", "notify::ice-connection-state", "notify::ice-gathering-state",
                        "notify::connection-state"}) {
    connect(webrtc, p, on_state_notify, new Handle{shared_, -1, {}});
  }
  connect(webrtc, "on-data-channel", on_data_channel, new Handle{shared_, -1, {}});
  connect(webrtc, "pad-added", on_pad_added, new Handle{shared_, -1, {}});

  if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    error = "the peer connection's pipeline did not start";
    return false;
  }
  last_state_ = Json::object();
  return true;
}

void PeerImpl::shut_down() {
  if (down_) return;
  down_ = true;
  output_ = nullptr;
  for (auto& [dcid, c] : channels_) {
    if (c.report_timer) g_source_remove(c.report_timer);
    g_signal_handlers_disconnect_matched(c.channel, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr, nullptr, nullptr);
    gst_object_unref(c.channel);
  }
  channels_.clear();
  if (shared_->pipeline) {
    gst_element_set_state(shared_->pipeline, GST_STATE_NULL);
    for (auto& [t, s] : senders_) gst_object_unref(s.transceiver);
    senders_.clear();
    for (auto& [t, v] : video_senders_) {
      v.chain.reset();
      gst_object_unref(v.transceiver);
    }
    video_senders_.clear();
    for (auto& [ssrc, receiver] : video_receivers_) gst_object_unref(receiver.sink);
    video_receivers_.clear();
    played_audio_.clear();
    gst_object_unref(shared_->pipeline);
    shared_->pipeline = nullptr;
    shared_->webrtc = nullptr;
  }
}

void PeerImpl::send_event(Json event) {
  if (output_) output_->send_text(event.dump());
}

void PeerImpl::send_frame(FrameKind kind, int target, std::span<const std::uint8_t> payload) {
  if (output_ && target >= 0) output_->send_binary(write_binary_frame(kind, static_cast<std::uint16_t>(target), payload));
}

void PeerImpl::reply(std::int64_t id, Json fields) {
  if (!fields.is_object()) fields = Json::object();
  fields["id"] = id;
  fields["ok"] = true;
  send_event(std::move(fields));
}

void PeerImpl::fail(std::int64_t id, const std::string& message) {
  send_event({{"id", id}, {"ok", false}, {"error", message}});
}

void PeerImpl::send_state() {
  if (!shared_->webrtc) return;
  GstElement* w = shared_->webrtc;
  Json state = {{"ev", "state"},
                {"signaling", property_nick(w, "signaling-state")},
                {"iceConnection", property_nick(w, "ice-connection-state")},
                {"iceGathering", property_nick(w, "ice-gathering-state")},
                {"connection", property_nick(w, "connection-state")}};
  if (state == last_state_) return;
  last_state_ = state;
  send_event(state);
}

void PeerImpl::send_candidate(guint mline, const std::string& candidate) {
  if (!shared_->webrtc) return;
  Json mid = nullptr;
  GstWebRTCSessionDescription* local = description(shared_->webrtc, "local-description");
  if (const GstSDPMedia* media = media_at(local, mline)) {
    if (const char* value = gst_sdp_media_get_attribute_val(media, "mid")) mid = value;
  }
  if (local) gst_webrtc_session_description_free(local);
  send_event({{"ev", "icecandidate"}, {"candidate", candidate}, {"sdpMLineIndex", mline}, {"sdpMid", mid}});
}

void PeerImpl::adopt_channel(int dcid, GstWebRTCDataChannel* channel, bool announce) {
  if (down_) return;
  channels_[dcid].channel = GST_WEBRTC_DATA_CHANNEL(gst_object_ref(channel));
  if (!announce) return;
  gchar* label = nullptr;
  gchar* protocol = nullptr;
  gboolean ordered = TRUE, negotiated = FALSE;
  gint retransmits = -1, lifetime = -1, id = -1;
  g_object_get(channel, "label", &label, "protocol", &protocol, "ordered", &ordered, "negotiated", &negotiated,
               "max-retransmits", &retransmits, "max-packet-lifetime", &lifetime, "id", &id, nullptr);
  send_event({{"ev", "datachannel"}, {"dcid", dcid}, {"label", label ? label : ""}, {"ordered", ordered != FALSE},
              {"maxRetransmits", nullable(retransmits)}, {"maxPacketLifeTime", nullable(lifetime)},
              {"protocol", protocol ? protocol : ""}, {"negotiated", negotiated != FALSE}, {"streamId", nullable(id)}});
  g_free(label);
  g_free(protocol);
  // A channel that opened before it was adopted has missed nothing: its state is told now.
  std::string state = property_nick(channel, "ready-state");
  if (state == "open") send_event({{"ev", "dcstate"}, {"dcid", dcid}, {"state", state}});
}

void PeerImpl::report_buffered(int dcid) {
  auto it = channels_.find(dcid);
  if (it == channels_.end()) return;
  guint64 amount = 0;
  g_object_get(it->second.channel, "buffered-amount", &amount, nullptr);
  it->second.last_reported = amount;
  send_event({{"ev", "dcbuffered"}, {"dcid", dcid}, {"amount", amount}});
}

// After a send: tells the amount now, then every 50 ms while it changes, until it is told as zero.
void PeerImpl::watch_buffered(int dcid) {
  auto it = channels_.find(dcid);
  if (it == channels_.end() || it->second.report_timer) return;
  report_buffered(dcid);
  struct Tick {
    std::weak_ptr<PeerImpl> peer;
    int dcid;
  };
  GSource* source = g_timeout_source_new(k_buffered_report_ms);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        auto* tick = static_cast<Tick*>(data);
        auto peer = tick->peer.lock();
        if (!peer) return G_SOURCE_REMOVE;
        auto found = peer->channels_.find(tick->dcid);
        if (found == peer->channels_.end()) return G_SOURCE_REMOVE;
        guint64 amount = 0;
        g_object_get(found->second.channel, "buffered-amount", &amount, nullptr);
        if (amount != found->second.last_reported) peer->report_buffered(tick->dcid);
        if (amount != 0) return G_SOURCE_CONTINUE;
        found->second.report_timer = 0;
        return G_SOURCE_REMOVE;
      },
      new Tick{weak_from_this(), dcid}, [](gpointer d) { delete static_cast<Tick*>(d); });
  it->second.report_timer = g_source_attach(source, shared_->context);
  g_source_unref(source);
}

// ---- commands

void PeerImpl::on_text(std::string_view text) {
  if (down_) return;
  auto command = read_command(text);
  if (command) {
    queue_.push_back(std::move(*command));
  } else if (command.error().id) {
    queue_.push_back(command.error());
  } else {
    send_event({{"ev", "error"}, {"error", command.error().message}});
    return;
  }
  pump();
}

void PeerImpl::pump() {
  while (!busy_ && !down_ && !queue_.empty()) {
    QueueItem item = std::move(queue_.front());
    queue_.pop_front();
    if (auto* error = std::get_if<CommandError>(&item)) {
      fail(*error->id, error->message);
    } else {
      run(std::get<Command>(item));
    }
  }
}

void PeerImpl::finish_async(std::int64_t id, std::expected<Json, std::string> result) {
  busy_ = false;
  if (result) {
    reply(id, std::move(*result));
  } else {
    fail(id, result.error());
  }
  pump();
}

// Emits an action signal that takes a promise last; the reply (made on webrtcbin's thread by `make`) is
// answered on the main loop, and the queue waits for it.
template <typename Reply>
void PeerImpl::with_promise(std::int64_t id, const char* signal, Reply make, gpointer argument, bool described) {
  struct Pending {
    std::shared_ptr<Shared> shared;
    std::int64_t id;
    bool described;
    Reply make;
  };
  busy_ = true;
  GstPromise* promise = gst_promise_new_with_change_func(
      [](GstPromise* p, gpointer data) {
        auto* pending = static_cast<Pending*>(data);
        std::expected<Json, std::string> result = std::unexpected(std::string("the peer connection was closed"));
        if (gst_promise_wait(p) == GST_PROMISE_RESULT_REPLIED) result = pending->make(gst_promise_get_reply(p));
        std::int64_t id = pending->id;
        bool described = pending->described;
        post(pending->shared, [id, described, result = std::move(result)](PeerImpl& peer) mutable {
          if (described && result) {
            peer.follow_descriptions();
            (*result)["transceivers"] = peer.transceivers();
          }
          peer.finish_async(id, std::move(result));
        });
      },
      new Pending{shared_, id, described, std::move(make)}, [](gpointer d) { delete static_cast<Pending*>(d); });
  if (argument) {
    g_signal_emit_by_name(shared_->webrtc, signal, argument, promise);
  } else {
    g_signal_emit_by_name(shared_->webrtc, signal, nullptr, promise);
  }
  gst_promise_unref(promise);
}

std::vector<GstWebRTCRTPTransceiver*> PeerImpl::transceiver_list() const {
  std::vector<GstWebRTCRTPTransceiver*> out;
  GArray* list = nullptr;
  g_signal_emit_by_name(shared_->webrtc, "get-transceivers", &list);
  for (guint i = 0; list && i < list->len; ++i) out.push_back(g_array_index(list, GstWebRTCRTPTransceiver*, i));
  if (list) g_array_unref(list);  // the array holds references of its own; the transceivers stay in webrtcbin
  return out;
}

Json PeerImpl::transceivers() const {
  Json out = Json::array();
  int tid = 0;
  GstWebRTCSessionDescription* remote = description(shared_->webrtc, "remote-description");
  for (GstWebRTCRTPTransceiver* t : transceiver_list()) {
    gchar* mid = nullptr;
    guint mline = G_MAXUINT;
    g_object_get(t, "mid", &mid, "mlineindex", &mline, nullptr);
    std::string kind = property_nick(t, "kind");
    std::string direction = property_nick(t, "direction");
    std::string current = property_nick(t, "current-direction");
    if (auto plan = planned_.find(t); plan != planned_.end() && mline == G_MAXUINT) {
      g_free(mid);
      mid = plan->second.first.empty() ? nullptr : g_strdup(plan->second.first.c_str());
      mline = static_cast<guint>(plan->second.second);
    }
    // The codec the far side chose for what this transceiver sends: the first of its answer's (or offer's).
    Json codec = nullptr;
    if (kind == "video" && mline != G_MAXUINT && remote) {
      std::string name = first_video_codec(media_at(remote, mline));
      if (!name.empty()) codec = name;
    }
    out.push_back({{"tid", tid++},
                   {"kind", kind},
                   {"codec", codec},
                   {"mid", mid ? Json(mid) : Json(nullptr)},
                   {"mlineIndex", mline == G_MAXUINT ? -1 : static_cast<int>(mline)},
                   {"direction", direction == "none" ? "inactive" : direction},
                   {"currentDirection", current == "none" || current.empty() ? Json(nullptr) : Json(current)}});
    g_free(mid);
  }
  if (remote) gst_webrtc_session_description_free(remote);
  return out;
}

// Sound from the page: appsrc (live, stamped from the samples counted) → Opus (20 ms, in-band FEC, 32 kb/s; DTX
// once the far side's description asks for it) → RTP → a sink pad of webrtcbin. With no transceiver given, the pad
// asked for with the codec makes a new transceiver (webrtcbin binds a sink pad to no transceiver made by
// add-transceiver); a transceiver placed in the SDP already is asked for by its line. Answers the transceiver the
// sound goes to.
GstWebRTCRTPTransceiver* PeerImpl::add_audio_sender(GstWebRTCRTPTransceiver* transceiver, GstCaps* caps) {
  guint mline = G_MAXUINT;
  if (transceiver) g_object_get(transceiver, "mlineindex", &mline, nullptr);
  if (transceiver && mline == G_MAXUINT) return nullptr;
  GstPadTemplate* templ = gst_element_get_pad_template(shared_->webrtc, "sink_%u");
  std::string name = transceiver ? "sink_" + std::to_string(mline) : "";
  GstPad* sinkpad = gst_element_request_pad(shared_->webrtc, templ, name.empty() ? nullptr : name.c_str(), caps);
  if (!sinkpad) return nullptr;
  GstWebRTCRTPTransceiver* bound = nullptr;
  g_object_get(sinkpad, "transceiver", &bound, nullptr);
  if (!bound || (transceiver && bound != transceiver)) {
    if (bound) gst_object_unref(bound);
    gst_element_release_request_pad(shared_->webrtc, sinkpad);
    gst_object_unref(sinkpad);
    return nullptr;
  }
  GstElement* source = make("appsrc");
  GstElement* convert = make("audioconvert");
  GstElement* encoder = make("opusenc");
  GstElement* payloader = make("rtpopuspay");
  GstCaps* raw = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "rate", G_TYPE_INT, k_rate,
                                     "channels", G_TYPE_INT, 1, "layout", G_TYPE_STRING, "interleaved", nullptr);
  g_object_set(source, "caps", raw, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", FALSE,
               "max-buffers", G_GUINT64_CONSTANT(25), nullptr);
  gst_util_set_object_arg(G_OBJECT(source), "leaky-type", "downstream");
  gst_caps_unref(raw);
  gst_util_set_object_arg(G_OBJECT(encoder), "frame-size", "20");
  gst_util_set_object_arg(G_OBJECT(encoder), "audio-type", "voice");
  // complexity 9, as desktop browsers encode speech: a little less work than the element's default of 10
  g_object_set(encoder, "inband-fec", TRUE, "dtx", FALSE, "bitrate", 32000, "packet-loss-percentage", 10,
               "complexity", 9, nullptr);
  g_object_set(payloader, "pt", k_default_opus_pt, nullptr);
  gst_bin_add_many(GST_BIN(shared_->pipeline), source, convert, encoder, payloader, nullptr);
  gst_element_link_many(source, convert, encoder, payloader, nullptr);
  GstPad* srcpad = gst_element_get_static_pad(payloader, "src");
  gst_pad_link(srcpad, sinkpad);
  gst_object_unref(srcpad);
  gst_object_unref(sinkpad);
  for (GstElement* e : {payloader, encoder, convert, source}) gst_element_sync_state_with_parent(e);
  senders_[bound] = AudioSender{bound, source, encoder, payloader, 0, GST_CLOCK_TIME_NONE};  // keeps the reference
  follow_descriptions();
  return bound;
}

// webrtcbin makes the transceivers of a remote offer only when it answers; the page learns of them (and may
// send on them) from the reply to the offer, as in browsers. So each audio or video section of the offer that no
// transceiver serves gets one here, receiving only, preferring the offer's codecs; webrtcbin pairs it with the
// section when it answers.
void PeerImpl::prepare_for_offer(const GstSDPMessage* offer) {
  std::vector<std::string> mids;
  std::map<std::string, int> unplaced;  // kind → transceivers not yet in any description
  for (GstWebRTCRTPTransceiver* t : transceiver_list()) {
    gchar* mid = nullptr;
    g_object_get(t, "mid", &mid, nullptr);
    if (mid) {
      mids.push_back(mid);
    } else {
      ++unplaced[property_nick(t, "kind")];
    }
    g_free(mid);
  }
  for (guint i = 0; i < gst_sdp_message_medias_len(offer); ++i) {
    const GstSDPMedia* media = gst_sdp_message_get_media(offer, i);
    std::string kind = gst_sdp_media_get_media(media) ? gst_sdp_media_get_media(media) : "";
    if (kind != "audio" && kind != "video") continue;
    const char* mid = gst_sdp_media_get_attribute_val(media, "mid");
    if (mid && std::find(mids.begin(), mids.end(), mid) != mids.end()) continue;
    if (unplaced[kind] > 0) {
      --unplaced[kind];
      continue;
    }
    GstCaps* caps = gst_caps_new_empty();
    for (guint f = 0; f < gst_sdp_media_formats_len(media); ++f) {
      GstCaps* format = gst_sdp_media_get_caps_from_media(media, atoi(gst_sdp_media_get_format(media, f)));
      if (!format) continue;
      GstStructure* st = gst_caps_get_structure(format, 0);
      gst_structure_set_name(st, "application/x-rtp");
      const char* encoding = gst_structure_get_string(st, "encoding-name");
      bool opus = encoding && g_ascii_strcasecmp(encoding, "OPUS") == 0;
      // The page decodes VP8 and H.264 only.
      bool video = encoding && (g_ascii_strcasecmp(encoding, "VP8") == 0 || g_ascii_strcasecmp(encoding, "H264") == 0);
      if ((kind == "audio" && !opus) || (kind == "video" && !video)) {
        gst_caps_unref(format);
        continue;
      }
      gst_caps_append(caps, format);
    }
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    if (kind == "audio" && !gst_caps_is_empty(caps)) {
      transceiver = add_audio_sender(nullptr, caps);
      if (transceiver) gst_object_ref(transceiver);
    } else if (!gst_caps_is_empty(caps)) {
      g_signal_emit_by_name(shared_->webrtc, "add-transceiver", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY, caps,
                            &transceiver);
    }
    if (transceiver) {
      g_object_set(transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY, "codec-preferences", caps,
                   nullptr);
      planned_[transceiver] = {mid ? mid : "", static_cast<int>(i)};
      gst_object_unref(transceiver);
    }
    gst_caps_unref(caps);
  }
}

// Senders follow the descriptions: payloaders the payload type they agreed on, sound encoders the DTX the far side
// asks for.
void PeerImpl::follow_descriptions() {
  GstWebRTCSessionDescription* local = description(shared_->webrtc, "local-description");
  GstWebRTCSessionDescription* remote = description(shared_->webrtc, "remote-description");
  for (auto& [transceiver, sender] : senders_) {
    guint mline = G_MAXUINT;
    g_object_get(transceiver, "mlineindex", &mline, nullptr);
    // Silence goes as no packets where the receiver asks for that (as browsers do): its jitter buffer then starts
    // each talk spurt afresh instead of keeping whatever delay an uneven stretch of packets gave it.
    bool dtx = asks_for_dtx(media_at(remote, mline));
    if (dtx != sender.dtx) {
      sender.dtx = dtx;
      g_object_set(sender.encoder, "dtx", dtx, nullptr);
      g_object_set(sender.payloader, "dtx", dtx, nullptr);
    }
    int pt = payload_type_for(media_at(local, mline), "OPUS");
    if (pt >= 0) g_object_set(sender.payloader, "pt", pt, nullptr);
  }
  for (auto& [transceiver, sender] : video_senders_) {
    guint mline = G_MAXUINT;
    g_object_get(transceiver, "mlineindex", &mline, nullptr);
    const GstSDPMedia* media = media_at(local, mline);
    if (!media || !sender.chain) continue;
    for (VideoCodec codec : {VideoCodec::vp8, VideoCodec::h264}) {
      sender.chain->set_payload_type(codec, payload_type_for(media, video_codec_name(codec)));
    }
  }
  if (local) gst_webrtc_session_description_free(local);
  if (remote) gst_webrtc_session_description_free(remote);
}

void PeerImpl::push_audio(int tid, std::span<const std::uint8_t> pcm) {
  auto list = transceiver_list();
  if (tid >= static_cast<int>(list.size()) || pcm.size() < 2) return;
  GstWebRTCRTPTransceiver* transceiver = list[tid];
  std::string direction = property_nick(transceiver, "direction");
  if (direction != "sendrecv" && direction != "sendonly") return;
  std::string kind = property_nick(transceiver, "kind");
  if (kind == "video") return;
  if (!senders_.contains(transceiver)) {
    GstCaps* caps = codec_caps("audio");
    add_audio_sender(transceiver, caps);
    gst_caps_unref(caps);
  }
  auto it = senders_.find(transceiver);
  if (it == senders_.end()) return;
  AudioSender& s = it->second;
  std::size_t samples = pcm.size() / 2;
  // Stamps follow the samples counted (so RTP time runs on evenly), anchored to the pipeline's running time at the
  // start and again after a pause in the page's sound (a muted stretch would leave them behind the clock).
  GstBuffer* buffer = gst_buffer_new_memdup(pcm.data(), samples * 2);
  GstClockTime now = gst_element_get_current_running_time(shared_->pipeline);
  GstClockTime pts = s.base == GST_CLOCK_TIME_NONE ? GST_CLOCK_TIME_NONE
                                                   : s.base + gst_util_uint64_scale(s.samples, GST_SECOND, k_rate);
  if (pts == GST_CLOCK_TIME_NONE || (GST_CLOCK_TIME_IS_VALID(now) && now > pts + 200 * GST_MSECOND)) {
    s.base = GST_CLOCK_TIME_IS_VALID(now) ? now : 0;
    s.samples = 0;
    pts = s.base;
    GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
  }
  GST_BUFFER_PTS(buffer) = pts;
  GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale(samples, GST_SECOND, k_rate);
  s.samples += samples;
  gst_app_src_push_buffer(GST_APP_SRC(s.source), buffer);
}

void PeerImpl::on_binary(std::span<const std::uint8_t> bytes) {
  if (down_) return;
  auto frame = read_binary_frame(bytes);
  if (!frame) return;
  if (frame->kind == FrameKind::send_audio) {
    push_audio(frame->target, frame->payload);
  } else if (frame->kind == FrameKind::send_video) {
    push_video(frame->target, frame->payload);
  } else if (frame->kind == FrameKind::send_data) {
    auto it = channels_.find(frame->target);
    if (it == channels_.end()) return;
    GBytes* data = g_bytes_new(frame->payload.data(), frame->payload.size());
    GError* error = nullptr;
    if (!gst_webrtc_data_channel_send_data_full(it->second.channel, data, &error)) {
      send_event({{"ev", "dcerror"}, {"dcid", frame->target}, {"error", error ? error->message : "send failed"}});
    }
    if (error) g_error_free(error);
    g_bytes_unref(data);
    watch_buffered(frame->target);
  }
}

std::expected<void, std::string> PeerImpl::apply_init(const Init& init) {
  bool have_stun = false;
  for (const IceServer& server : init.ice_servers) {
    for (const std::string& url : server.urls) {
      // stun:host[:port] and turn(s):host[:port][?transport=...]: webrtcbin takes them as scheme://...
      auto colon = url.find(':');
      std::string scheme = colon == std::string::npos ? "" : url.substr(0, colon);
      std::string rest = colon == std::string::npos ? "" : url.substr(colon + 1);
      if (rest.starts_with("//")) rest.erase(0, 2);
      if (rest.empty()) return std::unexpected("the ICE server URL \"" + url + "\" is not valid");
      if (scheme == "stun" || scheme == "stuns") {
        if (!have_stun) g_object_set(shared_->webrtc, "stun-server", ("stun://" + rest).c_str(), nullptr);
        have_stun = true;
      } else if (scheme == "turn" || scheme == "turns") {
        if (!server.username || !server.credential) {
          return std::unexpected("the TURN server \"" + url + "\" needs a username and a credential");
        }
        gchar* user = g_uri_escape_string(server.username->c_str(), nullptr, FALSE);
        gchar* pass = g_uri_escape_string(server.credential->c_str(), nullptr, FALSE);
        std::string uri = scheme + "://" + user + ":" + pass + "@" + rest;
        g_free(user);
        g_free(pass);
        gboolean added = FALSE;
        g_signal_emit_by_name(shared_->webrtc, "add-turn-server", uri.c_str(), &added);
        if (!added) return std::unexpected("the TURN server \"" + url + "\" was not accepted");
      } else {
        return std::unexpected("the ICE server URL \"" + url + "\" has an unknown scheme");
      }
    }
  }
  g_object_set(shared_->webrtc, "ice-transport-policy",
               init.relay_only ? GST_WEBRTC_ICE_TRANSPORT_POLICY_RELAY : GST_WEBRTC_ICE_TRANSPORT_POLICY_ALL, nullptr);
  return {};
}

std::expected<Json, std::string> PeerImpl::add_candidate(const AddIceCandidate& c) {
  if (c.candidate.empty()) return Json::object();  // the end of the remote candidates: nothing to do
  GstWebRTCSessionDescription* remote = description(shared_->webrtc, "remote-description");
  if (!remote) return std::unexpected(std::string("there is no remote description yet"));
  guint count = gst_sdp_message_medias_len(remote->sdp);
  std::optional<guint> mline;
  if (c.mline_index) {
    if (static_cast<guint>(*c.mline_index) < count) mline = *c.mline_index;
  } else {
    for (guint i = 0; i < count && !mline; ++i) {
      const char* mid = gst_sdp_media_get_attribute_val(gst_sdp_message_get_media(remote->sdp, i), "mid");
      if (mid && *c.mid == mid) mline = i;
    }
  }
  gst_webrtc_session_description_free(remote);
  if (!mline) return std::unexpected(std::string("the candidate names no media of the remote description"));
  std::string text = c.candidate.starts_with("a=") ? c.candidate.substr(2) : c.candidate;
  // The ICE library's own reader decides whether the line is a candidate at all.
  GstWebRTCICE* ice = nullptr;
  g_object_get(shared_->webrtc, "ice-agent", &ice, nullptr);
  NiceAgent* agent = nullptr;
  if (ice) g_object_get(ice, "agent", &agent, nullptr);
  bool valid = true;
  if (agent) {
    NiceCandidate* parsed = nice_agent_parse_remote_candidate_sdp(agent, 1, ("a=" + text).c_str());
    valid = parsed != nullptr;
    if (parsed) nice_candidate_free(parsed);
    g_object_unref(agent);
  }
  if (ice) gst_object_unref(ice);
  if (!valid) return std::unexpected("the candidate \"" + c.candidate + "\" could not be read");
  g_signal_emit_by_name(shared_->webrtc, "add-ice-candidate", *mline, text.c_str());
  return Json::object();
}

std::expected<Json, std::string> PeerImpl::create_channel(const CreateDataChannel& c) {
  GstStructure* options = gst_structure_new("application/data-channel", "ordered", G_TYPE_BOOLEAN, c.ordered,
                                            "protocol", G_TYPE_STRING, c.protocol.c_str(), "negotiated",
                                            G_TYPE_BOOLEAN, c.negotiated, nullptr);
  if (c.max_retransmits) gst_structure_set(options, "max-retransmits", G_TYPE_INT, *c.max_retransmits, nullptr);
  if (c.max_packet_life_time) {
    gst_structure_set(options, "max-packet-lifetime", G_TYPE_INT, *c.max_packet_life_time, nullptr);
  }
  if (c.stream_id) gst_structure_set(options, "id", G_TYPE_INT, *c.stream_id, nullptr);
  GstWebRTCDataChannel* channel = nullptr;
  g_signal_emit_by_name(shared_->webrtc, "create-data-channel", c.label.c_str(), options, &channel);
  gst_structure_free(options);
  if (!channel) return std::unexpected(std::string("the data channel could not be created"));
  int dcid = shared_->next_dcid++;
  connect_channel(channel, shared_, dcid);
  adopt_channel(dcid, channel, false);
  gint id = -1;
  g_object_get(channel, "id", &id, nullptr);
  gst_object_unref(channel);
  return Json{{"dcid", dcid}, {"streamId", nullable(id)}};
}

void PeerImpl::run(const Command& command) {
  std::int64_t id = command.id;
  auto answer = [&](std::expected<Json, std::string> result) {
    if (result) {
      reply(id, std::move(*result));
    } else {
      fail(id, result.error());
    }
  };
  std::visit(
      [&](const auto& c) {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, Init>) {
          auto done = apply_init(c);
          answer(done ? std::expected<Json, std::string>(Json{{"playsAudio", Speakers::reachable()}})
                      : std::unexpected(done.error()));
        } else if constexpr (std::is_same_v<T, AddTransceiver>) {
          GstCaps* caps = codec_caps(c.kind);
          GstWebRTCRTPTransceiver* transceiver = nullptr;
          auto direction = static_cast<GstWebRTCRTPTransceiverDirection>(
              enum_from_nick(GST_TYPE_WEBRTC_RTP_TRANSCEIVER_DIRECTION, c.direction));
          guint ssrc = 0;
          if (!c.track_id.empty()) {
            ssrc = g_random_int_range(1, G_MAXINT32);
            gst_caps_set_simple(caps, "ssrc", G_TYPE_UINT, ssrc, nullptr);
            sender_ids_.push_back({ssrc, c.stream_ids, c.track_id});
          }
          if (c.kind == "audio") {
            transceiver = add_audio_sender(nullptr, caps);
            if (transceiver) {
              gst_object_ref(transceiver);
              g_object_set(transceiver, "direction", direction, "codec-preferences", caps, nullptr);
              if (ssrc != 0) g_object_set(senders_[transceiver].payloader, "ssrc", ssrc, nullptr);
            }
          } else if (!c.track_id.empty() || c.direction == "sendrecv" || c.direction == "sendonly") {
            transceiver = add_video_sender(caps, ssrc);
            if (transceiver) {
              gst_object_ref(transceiver);
              g_object_set(transceiver, "direction", direction, "codec-preferences", caps, nullptr);
            }
          } else {
            g_signal_emit_by_name(shared_->webrtc, "add-transceiver", direction, caps, &transceiver);
          }
          gst_caps_unref(caps);
          if (!transceiver) return answer(std::unexpected(std::string("the transceiver could not be added")));
          int tid = transceiver_index(shared_->webrtc, transceiver);
          if (auto v = video_senders_.find(transceiver); v != video_senders_.end()) v->second.tid = tid;
          gst_object_unref(transceiver);
          Json out = {{"tid", tid}};
          if (ssrc != 0) out["ssrc"] = ssrc;
          answer(out);
        } else if constexpr (std::is_same_v<T, SetDirection>) {
          auto list = transceiver_list();
          if (c.tid >= static_cast<int>(list.size())) return answer(std::unexpected(std::string("no such transceiver")));
          g_object_set(list[c.tid], "direction",
                       enum_from_nick(GST_TYPE_WEBRTC_RTP_TRANSCEIVER_DIRECTION, c.direction), nullptr);
          answer(Json::object());
        } else if constexpr (std::is_same_v<T, CreateOffer> || std::is_same_v<T, CreateAnswer>) {
          constexpr bool offer = std::is_same_v<T, CreateOffer>;
          GstStructure* options = gst_structure_new_empty(offer ? "offer-options" : "answer-options");
          if constexpr (offer) {
            if (c.ice_restart) gst_structure_set(options, "ice-restart", G_TYPE_BOOLEAN, TRUE, nullptr);
          }
          auto make = [ids = sender_ids_](const GstStructure* reply) -> std::expected<Json, std::string> {
            const char* field = offer ? "offer" : "answer";
            GstWebRTCSessionDescription* desc = nullptr;
            if (!reply || !gst_structure_has_field(reply, field)) {
              return std::unexpected(error_text(reply, offer ? "no offer was made" : "no answer was made"));
            }
            gst_structure_get(reply, field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &desc, nullptr);
            apply_sender_ids(desc->sdp, ids);
            gchar* text = gst_sdp_message_as_text(desc->sdp);
            Json out = {{"sdp", text}};
            g_free(text);
            gst_webrtc_session_description_free(desc);
            return out;
          };
          with_promise(id, offer ? "create-offer" : "create-answer", make, options);
          gst_structure_free(options);
        } else if constexpr (std::is_same_v<T, SetDescription>) {
          GstSDPMessage* sdp = nullptr;
          gst_sdp_message_new(&sdp);
          if (c.type != "rollback" &&
              (gst_sdp_message_parse_buffer(reinterpret_cast<const guint8*>(c.sdp.data()), c.sdp.size(), sdp) !=
                   GST_SDP_OK ||
               (gst_sdp_message_medias_len(sdp) == 0 && gst_sdp_message_get_version(sdp) == nullptr))) {
            gst_sdp_message_free(sdp);
            return answer(std::unexpected(std::string("the session description could not be read")));
          }
          if (gst_sdp_message_get_origin(sdp) == nullptr || gst_sdp_message_get_origin(sdp)->sess_id == nullptr) {
            if (c.type != "rollback") {
              gst_sdp_message_free(sdp);
              return answer(std::unexpected(std::string("the session description has no origin line")));
            }
          }
          if (!c.local && c.type == "offer") prepare_for_offer(sdp);
          if (!c.local && c.type != "rollback") remember_remote_ssrcs(sdp);
          auto type = static_cast<GstWebRTCSDPType>(enum_from_nick(GST_TYPE_WEBRTC_SDP_TYPE, c.type));
          GstWebRTCSessionDescription* desc = gst_webrtc_session_description_new(type, sdp);
          auto make = [](const GstStructure* reply) -> std::expected<Json, std::string> {
            if (reply && gst_structure_has_field(reply, "error")) return std::unexpected(error_text(reply, ""));
            return Json::object();
          };
          // The reply carries the transceivers as they are once the description is in place.
          with_promise(id, c.local ? "set-local-description" : "set-remote-description", make, desc, true);
          gst_webrtc_session_description_free(desc);
        } else if constexpr (std::is_same_v<T, AddIceCandidate>) {
          answer(add_candidate(c));
        } else if constexpr (std::is_same_v<T, CreateDataChannel>) {
          answer(create_channel(c));
        } else if constexpr (std::is_same_v<T, DcSend>) {
          auto it = channels_.find(c.dcid);
          if (it == channels_.end()) return answer(std::unexpected(std::string("no such data channel")));
          GError* error = nullptr;
          bool sent = gst_webrtc_data_channel_send_string_full(it->second.channel, c.text.c_str(), &error);
          std::string message = error && error->message ? error->message : "the message was not sent";
          if (error) g_error_free(error);
          if (!sent) return answer(std::unexpected(message));
          watch_buffered(c.dcid);
          answer(Json::object());
        } else if constexpr (std::is_same_v<T, DcClose>) {
          auto it = channels_.find(c.dcid);
          if (it == channels_.end()) return answer(std::unexpected(std::string("no such data channel")));
          gst_webrtc_data_channel_close(it->second.channel);
          answer(Json::object());
        } else if constexpr (std::is_same_v<T, SetCodecPreferences>) {
          answer(set_codec_preferences(c));
        } else if constexpr (std::is_same_v<T, SetAudioOutput>) {
          set_audio_output(c);
          answer(Json::object());
        } else if constexpr (std::is_same_v<T, RequestKeyFrame>) {
          bool asked = false;
          for (auto& [ssrc, receiver] : video_receivers_) {
            if (received_tid(ssrc, receiver.guess.get()) != c.tid) continue;
            request_key_frame(receiver.sink);
            asked = true;
          }
          if (!asked) return answer(std::unexpected(std::string("no video is received there")));
          answer(Json::object());
        } else if constexpr (std::is_same_v<T, GetStats>) {
          // Which SSRC each transceiver sends and receives, so the page can add what it knows of the frames.
          Json ssrcs = Json::array();
          for (const auto& [t, v] : video_senders_) ssrcs.push_back({{"tid", v.tid}, {"ssrc", v.ssrc}, {"send", true}});
          for (const auto& [ssrc, receiver] : video_receivers_) {
            int tid = received_tid(ssrc, receiver.guess.get());
            if (tid >= 0) ssrcs.push_back({{"tid", tid}, {"ssrc", ssrc}, {"send", false}});
          }
          auto make = [ssrcs](const GstStructure* reply) -> std::expected<Json, std::string> {
            if (!reply) return std::unexpected(std::string("no statistics"));
            return Json{{"stats", stats_to_w3c(reply)}, {"ssrcs", ssrcs}};
          };
          with_promise(id, "get-stats", make, nullptr);
        } else if constexpr (std::is_same_v<T, Close>) {
          answer(Json::object());
          PeerOutput* output = output_;
          shut_down();
          if (output) output->close();
        } else if constexpr (std::is_same_v<T, OpenMicrophone>) {
          answer(std::unexpected(std::string("a peer connection has no microphone")));
        }
      },
      command.body);
}

// Video from the page: webrtcbin makes the transceiver for the sink pad asked for with the codecs (as for
// sound); the chain that pays the page's frames into it is made with the first frame.
GstWebRTCRTPTransceiver* PeerImpl::add_video_sender(GstCaps* caps, guint ssrc) {
  GstPadTemplate* templ = gst_element_get_pad_template(shared_->webrtc, "sink_%u");
  GstPad* sinkpad = gst_element_request_pad(shared_->webrtc, templ, nullptr, caps);
  if (!sinkpad) return nullptr;
  GstWebRTCRTPTransceiver* bound = nullptr;
  g_object_get(sinkpad, "transceiver", &bound, nullptr);
  if (!bound) {
    gst_element_release_request_pad(shared_->webrtc, sinkpad);
    gst_object_unref(sinkpad);
    return nullptr;
  }
  VideoSender& sender = video_senders_[bound];  // keeps the reference
  sender.transceiver = bound;
  sender.ssrc = ssrc;
  auto shared = shared_;
  sender.chain = std::make_unique<VideoSendChain>(shared_->pipeline, sinkpad, ssrc, [shared, bound] {
    post(shared, [bound](PeerImpl& p) {
      auto it = p.video_senders_.find(bound);
      if (it != p.video_senders_.end()) p.send_event({{"ev", "keyframe"}, {"tid", it->second.tid}});
    });
  });
  gst_object_unref(sinkpad);
  g_object_set(bound, "do-nack", TRUE, nullptr);
  return bound;
}

void PeerImpl::push_video(int tid, std::span<const std::uint8_t> payload) {
  auto frame = read_video_frame(payload);
  if (!frame) return;
  for (auto& [transceiver, sender] : video_senders_) {
    if (sender.tid != tid || !sender.chain) continue;
    std::string direction = property_nick(transceiver, "direction");
    if (direction != "sendrecv" && direction != "sendonly") return;
    sender.chain->push(*frame, gst_element_get_current_running_time(shared_->pipeline));
    return;
  }
}

std::expected<Json, std::string> PeerImpl::set_codec_preferences(const SetCodecPreferences& c) {
  auto list = transceiver_list();
  if (c.tid >= static_cast<int>(list.size())) return std::unexpected(std::string("no such transceiver"));
  GstWebRTCRTPTransceiver* transceiver = list[c.tid];
  if (property_nick(transceiver, "kind") != "video") return Json::object();  // sound has one codec
  guint ssrc = 0;
  if (auto it = video_senders_.find(transceiver); it != video_senders_.end()) ssrc = it->second.ssrc;
  GstCaps* caps = video_codec_caps(c.codecs, ssrc);
  if (gst_caps_is_empty(caps)) {
    gst_caps_unref(caps);
    caps = video_codec_caps({}, ssrc);
  }
  g_object_set(transceiver, "codec-preferences", caps, nullptr);
  gst_caps_unref(caps);
  return Json::object();
}

void PeerImpl::adopt_video_receiver(guint ssrc, std::shared_ptr<GstWebRTCRTPTransceiver> guess, GstElement* sink) {
  if (down_) {
    gst_object_unref(sink);
    return;
  }
  VideoReceiver& receiver = video_receivers_[ssrc];
  if (receiver.sink) gst_object_unref(receiver.sink);
  receiver.sink = sink;
  receiver.guess = std::move(guess);
}

// The transceiver a received stream belongs to: the one whose mid the remote description gives its SSRC, else
// (not described yet, or no SSRC) the one webrtcbin put it on. Only a described stream's place is kept.
int PeerImpl::received_tid(guint ssrc, GstWebRTCRTPTransceiver* guess) {
  if (auto known = ssrc_tid_.find(ssrc); known != ssrc_tid_.end()) return known->second;
  auto described = ssrc != 0 ? remote_ssrc_mid_.find(ssrc) : remote_ssrc_mid_.end();
  int index = 0;
  int found = -1;
  for (GstWebRTCRTPTransceiver* t : transceiver_list()) {
    gchar* mid = nullptr;
    g_object_get(t, "mid", &mid, nullptr);
    if (described != remote_ssrc_mid_.end() ? mid && described->second == mid : t == guess) found = index;
    g_free(mid);
    if (found >= 0) break;
    ++index;
  }
  if (found >= 0 && described != remote_ssrc_mid_.end()) ssrc_tid_.emplace(ssrc, found);
  return found;
}

void PeerImpl::send_received_video(guint ssrc, GstWebRTCRTPTransceiver* guess, std::span<const std::uint8_t> frame) {
  if (down_) return;
  int tid = received_tid(ssrc, guess);
  // a stream webrtcbin put on a transceiver of sound waits for the description that places it
  if (tid < 0 || property_nick(transceiver_list()[tid], "kind") == "audio") return;
  send_frame(FrameKind::received_video, tid, frame);
}

}  // namespace

std::shared_ptr<Peer> Peer::create(PeerOutput& output, GMainContext* context, bool loopback_only,
                                   std::string& error) {
  auto shared = std::make_shared<Shared>();
  shared->context = context;
  auto peer = std::make_shared<PeerImpl>(output, shared);
  shared->peer = peer;
  if (!peer->build(loopback_only, error)) return nullptr;
  return peer;
}

}  // namespace vantoria::media
