#pragma once
// The speakers of the media service: the sound of every stream received and
// played here is mixed into one playback stream of the audio server, as a
// browser plays all of a page's calls through one output. One stream per
// received voice cost a thread and a wake-up every few milliseconds each, in
// this process and in the server.
//
// Each voice has a ring the streaming thread fills as frames are decoded and
// the server's requests drain at the speakers' pace (`PlayoutRing`).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace vantoria::media {

// Mono 16-bit samples between a decoder and the speakers. Playback starts once
// `preroll` samples have gathered and starts over after running dry. Running
// dry while the far side still talks (its next frame comes within `gap`
// samples of the speakers' time) raises the preroll by half, up to `max_preroll`:
// a sender or a network that hands frames over in bursts then plays without a
// gap. A silence of the sender's (no packets while it does not talk) leaves
// the preroll as it was. After each `window` of samples played without running
// dry the preroll comes down a quarter of the first one, and what stayed
// buffered the whole window beyond it is skipped; a backlog above `max_backlog`
// is cut back to the preroll at once. So the delay only grows while it has to.
class PlayoutRing {
 public:
  struct Sizes {
    std::size_t preroll;
    std::size_t max_preroll;
    std::size_t max_backlog;
    std::size_t window;
    std::size_t gap;
  };
  explicit PlayoutRing(Sizes sizes);

  void push(std::span<const std::int16_t> samples);
  // Adds the next `out.size()` samples times `level` to `out`; false while gathering (nothing added).
  bool pull_into(std::span<float> out, float level);

  std::size_t available() const { return static_cast<std::size_t>(write_ - read_); }
  std::size_t preroll() const { return preroll_; }
  std::uint64_t dropped() const { return dropped_; }
  std::uint64_t underruns() const { return underruns_; }

 private:
  void settle(std::size_t played);

  Sizes sizes_;
  std::vector<std::int16_t> buffer_;
  std::uint64_t read_ = 0;
  std::uint64_t write_ = 0;
  std::size_t preroll_;
  bool playing_ = false;
  // samples the speakers took since the ring last ran dry (while not playing)
  std::uint64_t dry_for_ = 0;
  bool ran_dry_ = false;
  std::size_t window_pulled_ = 0;
  std::size_t low_water_ = SIZE_MAX;
  std::uint64_t dropped_ = 0;
  std::uint64_t underruns_ = 0;
};

class Speakers {
 public:
  // One received stream's sound in the mix; it leaves the mix when let go.
  class Voice {
   public:
    virtual ~Voice() = default;
    // From any thread: decoded samples (mono, 48 kHz), as they come.
    virtual void push(std::span<const std::int16_t> samples) = 0;
    // From any thread: how loud it plays (0: silent, 1: as sent, up to 2).
    virtual void set_level(double level) = 0;
  };

  // Whether an audio server takes sound from this process (asked once).
  static bool reachable();
  // A new voice in the mix (the server's stream is opened with the first, closed with the last); null when no
  // audio server can be reached.
  static std::shared_ptr<Voice> join();
};

}  // namespace vantoria::media
