/*
 * Records one sound source through a GStreamer pipeline and sends it to the page in 20 ms binary
 * frames. on_text takes the open command and builds the pipeline; on_sample cuts the recorded
 * bytes into frames on a pipeline thread and posts them to the main loop, where deliver sends
 * them. The open command is answered with success only when the first frames arrive. An error, the
 * end of the stream or a start without sound leads to stopped, which tells the page why and closes
 * the socket. The pipeline's threads reach the session only through Shared, whose weak pointer
 * lets late work lapse.
 */
#include "media/microphone.h"

#include <gst/app/app.h>
#include <gst/gst.h>

#include <functional>
#include <mutex>
#include <vector>

#include "media/command.h"
#include "media/later.h"
#include "shell/json.h"

namespace vantoria::media {
namespace {

constexpr int k_rate = 48000;
// 48000 / 50 = 960 samples of 2 bytes each, so 1920 bytes.
constexpr std::size_t k_frame_bytes = k_rate / 50 * 2;  // 20 ms of mono s16
// How long an open command may wait for its first whole frame before it fails.
constexpr guint k_first_sound_ms = 3000;
constexpr gint64 k_segment_us = 20000;

class MicrophoneImpl;

// What the pipeline's threads may touch.
struct Shared {
  GMainContext* context = nullptr;
  // Weak, so that queued work does not keep a closed microphone alive.
  std::weak_ptr<MicrophoneImpl> self;
  // Guards pending only; context and self are set before a pipeline exists.
  std::mutex lock;
  std::vector<std::uint8_t> pending;  // recorded sound short of a whole frame
};

// Runs `fn` on the main loop later, never inline.
void post(const std::shared_ptr<Shared>& shared, std::function<void(MicrophoneImpl&)> fn) {
  run_later(shared->context, shared->self, std::move(fn));
}

// The element made for a listed device may be of another kind than pulsesrc and lack a property,
// and GLib warns when an unknown one is set.
void set_if_present(GstElement* element, const char* name, const GValue* value) {
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(element), name)) g_object_set_property(G_OBJECT(element), name, value);
}

// The source recording `device` (a name from the system's list of sound sources), or the server's default
// source. Null with `error` set when there is no such device.
GstElement* make_source(const std::optional<std::string>& device, std::string& error) {
  if (!device) {
    GstElement* source = gst_element_factory_make("pulsesrc", "source");
    if (!source) error = "the audio server cannot be recorded here";
    return source;
  }
  GstDeviceMonitor* monitor = gst_device_monitor_new();
  gst_device_monitor_add_filter(monitor, "Audio/Source", nullptr);
  GList* devices = gst_device_monitor_get_devices(monitor);
  GstElement* source = nullptr;
  // Stops at the first match, so of two devices with the same display name the one listed first is
  // recorded.
  for (GList* d = devices; d && !source; d = d->next) {
    auto* found = GST_DEVICE(d->data);
    gchar* name = gst_device_get_display_name(found);
    if (name && *device == name) source = gst_device_create_element(found, "source");
    g_free(name);
  }
  g_list_free_full(devices, gst_object_unref);
  gst_object_unref(monitor);
  if (!source) error = "no microphone is called \"" + *device + "\"";
  return source;
}

// The members tell the state: output_ is null once shut down, pipeline_ is set while a recording
// is open, and open_id_ holds the id of an open command not yet answered.
class MicrophoneImpl : public Session, public std::enable_shared_from_this<MicrophoneImpl> {
 public:
  MicrophoneImpl(PeerOutput& output, GMainContext* context) : output_(&output) {
    shared_ = std::make_shared<Shared>();
    shared_->context = g_main_context_ref(context);
  }
  // Shutting down first stops the pipeline's threads and destroys the timer, which holds a plain
  // pointer to this object.
  ~MicrophoneImpl() override {
    shut_down();
    g_main_context_unref(shared_->context);
  }

  // weak_from_this is still empty inside the constructor, so this runs once a shared_ptr owns the
  // object. Without it, run_later would drop every posted task.
  void start() { shared_->self = weak_from_this(); }

  void on_text(std::string_view text) override {
    if (!output_) return;
    auto command = read_command(text);
    if (!command) {
      // Without an id there is no command to answer, so the error goes out as an event.
      if (command.error().id) {
        fail(*command.error().id, command.error().message);
      } else {
        send({{"ev", "error"}, {"error", command.error().message}});
      }
      return;
    }
    if (const auto* open = std::get_if<OpenMicrophone>(&command->body)) {
      this->open(command->id, *open);
    } else if (std::holds_alternative<Close>(command->body)) {
      // The reply must go before shut_down, because send does nothing once output_ is null.
      send({{"id", command->id}, {"ok", true}});
      // shut_down clears output_, so the pointer is kept aside for closing the socket afterwards.
      PeerOutput* output = output_;
      shut_down();
      output->close();
    } else {
      fail(command->id, "a microphone takes only openMicrophone and close");
    }
  }

  void on_binary(std::span<const std::uint8_t>) override {}

  // Can be called repeatedly, as each step checks for null. Setting the state to NULL waits for
  // the streaming threads to end, which is why those threads post to the main loop instead of
  // stopping the pipeline themselves.
  void shut_down() override {
    output_ = nullptr;
    if (timer_) {
      g_source_destroy(timer_);
      g_source_unref(timer_);
      timer_ = nullptr;
    }
    if (pipeline_) {
      gst_element_set_state(pipeline_, GST_STATE_NULL);
      gst_object_unref(pipeline_);
      pipeline_ = nullptr;
    }
  }

 private:
  void send(const Json& message) {
    if (output_) output_->send_text(message.dump());
  }
  void fail(std::int64_t id, const std::string& error) { send({{"id", id}, {"ok", false}, {"error", error}}); }

  void open(std::int64_t id, const OpenMicrophone& c) {
    if (pipeline_) return fail(id, "the microphone is already open");
    std::string error;
    GstElement* source = make_source(c.device, error);
    if (!source) return fail(id, error);
    GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement* resample = gst_element_factory_make("audioresample", nullptr);
    GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    if (!convert || !resample || !filter || !sink) {
      for (GstElement* e : {source, convert, resample, filter, sink}) {
        // These elements are in no bin and still carry a floating reference; sinking it first
        // makes the unref free them properly.
        if (e) gst_object_unref(gst_object_ref_sink(e));
      }
      return fail(id, "the sound elements are missing");
    }
    // short segments: the sound reaches the page 20 ms at a time
    GValue value = G_VALUE_INIT;
    g_value_init(&value, G_TYPE_INT64);
    g_value_set_int64(&value, k_segment_us);
    set_if_present(source, "latency-time", &value);
    g_value_unset(&value);
    g_value_init(&value, G_TYPE_STRING);
    g_value_set_string(&value, "Vantoria");
    set_if_present(source, "client-name", &value);
    g_value_unset(&value);
    // k_frame_bytes counts on exactly this format, so a change of rate, sample size or channels
    // has to be made there too.
    GstCaps* caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "rate", G_TYPE_INT, k_rate,
                                        "channels", G_TYPE_INT, 1, "layout", G_TYPE_STRING, "interleaved", nullptr);
    g_object_set(filter, "caps", caps, nullptr);
    gst_caps_unref(caps);
    // Without sync the samples are handed on at once instead of by the clock; without async the
    // sink does not hold up the state change until its first buffer.
    g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = &MicrophoneImpl::on_sample;
    // The sink owns a heap copy of the shared_ptr, deleted with the callbacks, so Shared lives as
    // long as on_sample can be called.
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, new std::shared_ptr<Shared>(shared_),
                               [](gpointer data) { delete static_cast<std::shared_ptr<Shared>*>(data); });

    pipeline_ = gst_pipeline_new("microphone");
    // From here the pipeline owns the elements, so dropping it after a failed link frees them all.
    gst_bin_add_many(GST_BIN(pipeline_), source, convert, resample, filter, sink, nullptr);
    if (!gst_element_link_many(source, convert, resample, filter, sink, nullptr)) {
      gst_object_unref(pipeline_);
      pipeline_ = nullptr;
      return fail(id, "the microphone's sound cannot be converted");
    }
    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline_));
    // The handler runs on whichever thread posts the message, so it only copies the text and
    // leaves the rest to the main loop.
    gst_bus_set_sync_handler(
        bus,
        [](GstBus*, GstMessage* message, gpointer data) -> GstBusSyncReply {
          if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR || GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
            std::string text = "the microphone stopped";
            if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
              GError* error = nullptr;
              gst_message_parse_error(message, &error, nullptr);
              if (error) text = error->message;
              g_clear_error(&error);
            }
            post(*static_cast<std::shared_ptr<Shared>*>(data), [text](MicrophoneImpl& m) { m.stopped(text); });
          }
          // Nothing reads this bus's queue, so messages are dropped rather than left to pile up.
          return GST_BUS_DROP;
        },
        new std::shared_ptr<Shared>(shared_), [](gpointer data) { delete static_cast<std::shared_ptr<Shared>*>(data); });
    gst_object_unref(bus);
    // The id and the timer are set before the state change: if that fails, stopped answers this id
    // and clears the timer.
    open_id_ = id;
    timer_ = g_timeout_source_new(k_first_sound_ms);
    g_source_set_callback(
        timer_,
        [](gpointer data) -> gboolean {
          static_cast<MicrophoneImpl*>(data)->stopped("the microphone gave no sound");
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
    g_source_attach(timer_, shared_->context);
    if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
      stopped("the microphone cannot be recorded");
    }
  }

  // Samples need not match the frame size, so the remainder waits in pending: 700 bytes left over
  // plus 2000 new ones make one frame of 1920 and leave 780.
  static GstFlowReturn on_sample(GstAppSink* appsink, gpointer data) {
    const std::shared_ptr<Shared>& shared = *static_cast<std::shared_ptr<Shared>*>(data);
    GstSample* sample = gst_app_sink_pull_sample(appsink);
    if (!sample) return GST_FLOW_OK;
    std::vector<std::vector<std::uint8_t>> frames;
    if (GstBuffer* buffer = gst_sample_get_buffer(sample)) {
      GstMapInfo map;
      if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        std::lock_guard hold(shared->lock);
        shared->pending.insert(shared->pending.end(), map.data, map.data + map.size);
        std::size_t used = 0;
        while (shared->pending.size() - used >= k_frame_bytes) {
          frames.push_back(write_binary_frame(
              FrameKind::microphone, 0, std::span<const std::uint8_t>(shared->pending.data() + used, k_frame_bytes)));
          used += k_frame_bytes;
        }
        shared->pending.erase(shared->pending.begin(), shared->pending.begin() + static_cast<std::ptrdiff_t>(used));
        gst_buffer_unmap(buffer, &map);
      }
    }
    gst_sample_unref(sample);
    if (!frames.empty()) {
      post(shared, [frames = std::move(frames)](MicrophoneImpl& m) mutable { m.deliver(std::move(frames)); });
    }
    return GST_FLOW_OK;
  }

  void deliver(std::vector<std::vector<std::uint8_t>> frames) {
    // Frames posted before a shut_down can still arrive after it while the object lives.
    if (!output_ || !pipeline_) return;
    if (open_id_) {
      // the first sound: the microphone records, under the name the system gives it
      std::int64_t id = *open_id_;
      open_id_.reset();
      clear_timer();
      Json reply = {{"id", id}, {"ok", true}, {"label", nullptr}};
      // make_source gives the element this name in both of its branches. The lookup returns a new
      // reference, released below.
      GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline_), "source");
      if (source && g_object_class_find_property(G_OBJECT_GET_CLASS(source), "device-name")) {
        gchar* name = nullptr;
        g_object_get(source, "device-name", &name, nullptr);
        if (name && *name) reply["label"] = name;
        g_free(name);
      }
      if (source) gst_object_unref(source);
      // Sent ahead of the frames, so the page learns of the success before any sound.
      send(reply);
    }
    for (auto& frame : frames) output_->send_binary(std::move(frame));
  }

  void clear_timer() {
    if (!timer_) return;
    g_source_destroy(timer_);
    g_source_unref(timer_);
    timer_ = nullptr;
  }

  // The recording ended (or never began): the page hears why and the socket closes.
  void stopped(const std::string& why) {
    clear_timer();
    // Several errors may have been posted; the first one shuts the session down and the others end
    // here.
    if (!output_) return;
    // An open command still waiting gets its failure as the reply; after the first sound it has
    // been answered, so an event is sent instead.
    if (open_id_) {
      fail(*open_id_, why);
      open_id_.reset();
    } else {
      send({{"ev", "ended"}, {"error", why}});
    }
    PeerOutput* output = output_;
    shut_down();
    output->close();
  }

  // Not owned: it must stay valid until shut_down clears it.
  PeerOutput* output_;
  std::shared_ptr<Shared> shared_;
  GstElement* pipeline_ = nullptr;
  GSource* timer_ = nullptr;
  std::optional<std::int64_t> open_id_;
};

}  // namespace

std::shared_ptr<Session> create_microphone(PeerOutput& output, GMainContext* context) {
  auto microphone = std::make_shared<MicrophoneImpl>(output, context);
  microphone->start();
  return microphone;
}

}  // namespace vantoria::media
