/*
 * Mixes the sound of all voices into one PulseAudio playback stream. A voice's push() fills its
 * PlayoutRing under the mixer's lock; when the server asks for samples, libpulse's thread drains
 * every ring in Mixer::write() and writes the sum. The first voice to join opens the connection
 * and the last to leave closes it, guarded by a second mutex that is taken before the one for the
 * voices. Speakers::join() first asks reachable(), which probes the server once per process.
 */
#include "media/speakers.h"

#include <glib.h>
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace vantoria::media {

namespace {

constexpr std::uint32_t k_rate = 48000;
// 48 samples per millisecond: 20 ms are 960 samples, or 1920 bytes at two bytes each.
constexpr std::size_t samples_in_ms(std::size_t ms) { return k_rate / 1000 * ms; }
constexpr std::uint32_t bytes_in_ms(std::size_t ms) { return static_cast<std::uint32_t>(samples_in_ms(ms) * 2); }

// The server holds 30 ms and asks for more every 10 ms; a voice's ring starts on its first 20 ms frame and
// holds at most 60 ms of margin beyond that before it plays, and never more than 200 ms in all.
constexpr PlayoutRing::Sizes k_voice_ring{samples_in_ms(20), samples_in_ms(60), samples_in_ms(200), samples_in_ms(500),
                                          samples_in_ms(100)};
constexpr std::uint32_t k_server_buffer = bytes_in_ms(30);
constexpr std::uint32_t k_server_request = bytes_in_ms(10);

}  // namespace

// ---- the ring

PlayoutRing::PlayoutRing(Sizes sizes)
    : sizes_(sizes), buffer_(std::max<std::size_t>(sizes.max_backlog * 2, k_rate)), preroll_(sizes.preroll) {}

// `read_` and `write_` count samples since the start and never wrap to the buffer's size; only the
// indexing takes the remainder. Their difference is therefore the fill level, and skipping sound
// is just moving `read_` forward.
void PlayoutRing::push(std::span<const std::int16_t> samples) {
  if (samples.empty()) return;
  if (ran_dry_ && !playing_) {
    // the far side kept talking: the frames came in a burst the ring was too short for
    if (dry_for_ <= sizes_.gap) preroll_ = std::min(sizes_.max_preroll, preroll_ * 3 / 2);
    ran_dry_ = false;
  }
  const std::size_t capacity = buffer_.size();
  for (std::size_t i = 0; i < samples.size(); ++i) buffer_[(write_ + i) % capacity] = samples[i];
  write_ += samples.size();
  // A push this large has overwritten the oldest samples, so reading resumes at the oldest one
  // still in the buffer.
  if (available() > capacity) {
    dropped_ += available() - capacity;
    read_ = write_ - capacity;
  }
  // With a limit of 9600 and a preroll of 960, a backlog of 9700 loses its oldest 8740 samples.
  // This also bounds the ring while nothing drains it, such as before the stream is ready.
  if (available() > sizes_.max_backlog) {
    const std::size_t cut = available() - preroll_;
    dropped_ += cut;
    read_ += cut;
  }
}

// Called after each pull that was fully served. `low_water_` is the lowest level seen after a pull
// in this window, meaning samples that were never needed to bridge a late frame.
void PlayoutRing::settle(std::size_t played) {
  low_water_ = std::min(low_water_, available());
  window_pulled_ += played;
  if (window_pulled_ < sizes_.window) return;
  // For a voice, each window of 24000 samples (half a second) takes 240 off, for example 2880 to
  // 2640, but never goes below the first preroll.
  preroll_ = std::max(sizes_.preroll, preroll_ - sizes_.preroll / 4);
  // With a low water of 3000 and a preroll of 2640, 360 samples are skipped. The current level was
  // counted into the low water above, so the skip cannot pass `write_`.
  if (low_water_ > preroll_) {
    const std::size_t excess = low_water_ - preroll_;
    read_ += excess;
    dropped_ += excess;
  }
  window_pulled_ = 0;
  low_water_ = SIZE_MAX;
}

bool PlayoutRing::pull_into(std::span<float> out, float level) {
  const std::size_t n = out.size();
  // A new run of playback starts its window afresh; a low water from before the gap would say
  // nothing about this run.
  if (!playing_ && available() >= preroll_) {
    playing_ = true;
    window_pulled_ = 0;
    low_water_ = SIZE_MAX;
  }
  if (!playing_) {
    // Time is measured in samples the speakers asked for, so push() can tell a short gap from a
    // silence without a clock.
    dry_for_ += n;
    return false;
  }
  const std::size_t take = std::min(n, available());
  const std::size_t capacity = buffer_.size();
  // At level 0 nothing is added, but the samples are still consumed below, so a muted voice keeps
  // pace and is current when turned up.
  if (level != 0) {
    const float scale = level / 32768.0f;
    for (std::size_t i = 0; i < take; ++i) out[i] += scale * buffer_[(read_ + i) % capacity];
  }
  read_ += take;
  // The ring ran dry within this request. What was there has been added, and the missing part
  // already counts as dry time: with 300 of 480 samples served, `dry_for_` starts at 180. Playback
  // waits for the preroll again.
  if (take < n) {
    playing_ = false;
    ran_dry_ = true;
    dry_for_ = n - take;
    ++underruns_;
    return true;
  }
  settle(take);
  return true;
}

// ---- the mix

namespace {

class Mixer;

// One voice's ring and level. The level is atomic, so set_level() needs no lock; the ring is
// touched only under the mixer's lock.
class MixedVoice final : public Speakers::Voice {
 public:
  explicit MixedVoice(Mixer& mixer) : mixer_(mixer), ring(k_voice_ring) {}
  ~MixedVoice() override;
  void push(std::span<const std::int16_t> samples) override;
  void set_level(double level) override { level_.store(static_cast<float>(std::clamp(level, 0.0, 2.0))); }
  float level() const { return level_.load(); }

 private:
  Mixer& mixer_;
  // A voice is silent until set_level() is first called.
  std::atomic<float> level_{0};

 public:
  PlayoutRing ring;  // under the mixer's lock
};

// One playback stream, opened with the first voice and closed with the last. The server's requests come on
// libpulse's own thread, which mixes every voice's ring into what it writes.
class Mixer {
 public:
  static Mixer& get() {
    // lives as long as the process: voices may be let go from any thread up to its end
    static Mixer* mixer = new Mixer;
    return *mixer;
  }

  std::shared_ptr<Speakers::Voice> join() {
    std::lock_guard opening(open_mu_);
    // The lost connection is torn down here and not where the loss was noticed. Voices that joined
    // earlier stay listed, so the reopened stream plays them too.
    if (broken_.load()) close_locked();
    // Success only means that connecting has begun; the stream is made later, in on_context_state.
    if (!loop_ && !open_locked()) return nullptr;
    auto voice = std::make_shared<MixedVoice>(*this);
    std::lock_guard lock(mu_);
    voices_.push_back(voice.get());
    return voice;
  }

  void leave(MixedVoice* voice) {
    std::lock_guard opening(open_mu_);
    bool empty = false;
    {
      std::lock_guard lock(mu_);
      std::erase(voices_, voice);
      empty = voices_.empty();
    }
    // `mu_` has to be free by now. close_locked() waits for the mainloop's lock, which libpulse's
    // thread holds while write() waits for `mu_`; keeping both would deadlock. `open_mu_` stays
    // held, so no voice can join between the check and the closing.
    if (empty) close_locked();
  }

  std::mutex& lock() { return mu_; }

 private:
  bool open_locked() {
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) return false;
    pa_threaded_mainloop_set_name(loop_, "speakers");
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Vantoria");
    if (!context_) {
      close_locked();
      return false;
    }
    // Cleared before connecting, so a failure reported by the callback afterwards is not wiped
    // out.
    broken_.store(false);
    pa_context_set_state_callback(context_, on_context_state, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0 ||
        pa_threaded_mainloop_start(loop_) < 0) {
      g_warning("vantoria-media: the audio server cannot be reached: %s", pa_strerror(pa_context_errno(context_)));
      close_locked();
      return false;
    }
    return true;
  }

  void close_locked() {
    if (!loop_) return;
    pa_threaded_mainloop_lock(loop_);
    if (stream_) {
      // Callbacks are removed before disconnecting, because the disconnect itself changes the
      // context's state and would be reported as a lost server.
      pa_stream_set_write_callback(stream_, nullptr, nullptr);
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
      stream_ = nullptr;
    }
    if (context_) {
      pa_context_set_state_callback(context_, nullptr, nullptr);
      pa_context_disconnect(context_);
      pa_context_unref(context_);
      context_ = nullptr;
    }
    // The lock must be released before stopping: the stop waits for the thread to end, and the
    // thread needs the lock to get there.
    pa_threaded_mainloop_unlock(loop_);
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
  }

  // On libpulse's thread.
  static void on_context_state(pa_context* context, void* data) {
    auto* self = static_cast<Mixer*>(data);
    pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_READY && !self->stream_) {
      self->open_stream(context);
    } else if (!PA_CONTEXT_IS_GOOD(state)) {
      // the server went away: the next voice to join opens the mix again
      g_warning("vantoria-media: lost the audio server: %s", pa_strerror(pa_context_errno(context)));
      // Only a flag is set, as this thread cannot stop and free the loop it is running on.
      self->broken_.store(true);
    }
  }

  void open_stream(pa_context* context) {
    const pa_sample_spec spec{PA_SAMPLE_S16LE, k_rate, 1};
    stream_ = pa_stream_new(context, "Voice", &spec, nullptr);
    if (!stream_) return;
    pa_stream_set_write_callback(stream_, on_write, this);
    pa_buffer_attr attr{};
    // All ones leaves a value to the server. Only the target fill, 2880 bytes (30 ms), and the
    // smallest request, 960 bytes (10 ms), are set here.
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = k_server_buffer;
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = k_server_request;
    attr.fragsize = static_cast<std::uint32_t>(-1);
    if (pa_stream_connect_playback(stream_, nullptr, &attr, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) < 0) {
      g_warning("vantoria-media: cannot play to the audio server: %s", pa_strerror(pa_context_errno(context)));
      pa_stream_unref(stream_);
      stream_ = nullptr;
    }
  }

  static void on_write(pa_stream* stream, std::size_t bytes, void* data) {
    static_cast<Mixer*>(data)->write(stream, bytes);
  }

  // Writes exactly the samples asked for, even if every voice is still gathering; those add
  // nothing to the zeroed mix, so silence goes out and the stream keeps running.
  void write(pa_stream* stream, std::size_t bytes) {
    const std::size_t n = bytes / 2;
    if (n == 0) return;
    mix_.assign(n, 0.0f);
    {
      std::lock_guard lock(mu_);
      for (MixedVoice* voice : voices_) voice->ring.pull_into(mix_, voice->level());
    }
    out_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      // The sum of several voices can leave the 16-bit range: two at 0.75 give 49152, which is
      // held at 32767 instead of wrapping to a negative value.
      out_[i] = static_cast<std::int16_t>(std::clamp(mix_[i] * 32768.0f, -32768.0f, 32767.0f));
    }
    // With no free callback libpulse copies the data, so `out_` can be reused for the next
    // request.
    pa_stream_write(stream, out_.data(), n * 2, nullptr, 0, PA_SEEK_RELATIVE);
  }

  std::mutex open_mu_;  // opening and closing the connection (before `mu_` when both are held)
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;  // made and written on libpulse's thread, let go under its lock
  std::atomic<bool> broken_{false};

  std::mutex mu_;  // the voices and their rings
  std::vector<MixedVoice*> voices_;
  std::vector<float> mix_;  // libpulse's thread only
  std::vector<std::int16_t> out_;
};

// Leaving comes first and the members are destroyed after it, so write() can no longer reach this
// ring when it goes.
MixedVoice::~MixedVoice() { mixer_.leave(this); }

void MixedVoice::push(std::span<const std::int16_t> samples) {
  std::lock_guard lock(mixer_.lock());
  ring.push(samples);
}

}  // namespace

bool Speakers::reachable() {
  static std::once_flag once;
  static bool able = false;
  // The first caller may block here for up to about 3 seconds, and others calling meanwhile wait
  // with it. The answer holds for the life of the process, even if a server starts or stops later.
  std::call_once(once, [] {
    pa_mainloop* loop = pa_mainloop_new();
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "Vantoria");
    if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) >= 0) {
      const gint64 deadline = g_get_monotonic_time() + 3 * G_USEC_PER_SEC;
      while (g_get_monotonic_time() < deadline) {
        pa_context_state_t state = pa_context_get_state(context);
        if (state == PA_CONTEXT_READY) able = true;
        if (state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state)) break;
        // The poll waits at most 100 ms (the timeout is in microseconds), so the deadline is
        // checked even when the server stays quiet.
        if (pa_mainloop_prepare(loop, 100 * 1000) < 0 || pa_mainloop_poll(loop) < 0 || pa_mainloop_dispatch(loop) < 0) {
          break;
        }
      }
      pa_context_disconnect(context);
    }
    if (context) pa_context_unref(context);
    pa_mainloop_free(loop);
  });
  return able;
}

// Can still be null when the server was reachable but the mixer fails to open its connection.
std::shared_ptr<Speakers::Voice> Speakers::join() { return reachable() ? Mixer::get().join() : nullptr; }

}  // namespace vantoria::media
