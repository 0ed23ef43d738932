#include <gtest/gtest.h>

#include <vector>

#include "media/speakers.h"

namespace {

using vantoria::media::PlayoutRing;

// 1 sample = 1 ms here: frames of 20, pulls of 10.
constexpr PlayoutRing::Sizes k_sizes{20, 60, 200, 500, 100};

std::vector<std::int16_t> frame(std::int16_t value, std::size_t n = 20) { return std::vector<std::int16_t>(n, value); }

// Pulls `n` samples at `level`; the first sample of the block, in 16-bit units (0 while gathering).
float pull(PlayoutRing& ring, float level = 1, std::size_t n = 10) {
  std::vector<float> out(n, 0.0f);
  ring.pull_into(out, level);
  return out[0] * 32768.0f;
}

TEST(PlayoutRing, PlaysFromTheFirstFrameAtItsLevelAndAddsToTheMix) {
  PlayoutRing ring(k_sizes);
  EXPECT_EQ(pull(ring), 0);  // nothing yet: silence, nothing counted as running dry
  EXPECT_EQ(ring.underruns(), 0u);
  ring.push(frame(1000));
  EXPECT_FLOAT_EQ(pull(ring, 0.5f), 500);
  std::vector<float> mixed(10, 100.0f / 32768.0f);
  ring.pull_into(mixed, 2);
  EXPECT_FLOAT_EQ(mixed[9] * 32768.0f, 2100);
  EXPECT_EQ(ring.available(), 0u);
}

TEST(PlayoutRing, ABurstTooLateRaisesThePrerollButASilenceOfTheSenderDoesNot) {
  struct Case {
    const char* what;
    int silent_pulls;  // pulls of 10 between running dry and the next frame
    std::size_t preroll;
  };
  for (const Case& c : {Case{"late by a frame", 2, 30}, Case{"the sender stopped talking", 30, 20}}) {
    PlayoutRing ring(k_sizes);
    ring.push(frame(1));
    pull(ring);
    pull(ring);
    pull(ring);  // dry
    for (int i = 0; i < c.silent_pulls; ++i) pull(ring);
    ring.push(frame(1));
    EXPECT_EQ(ring.preroll(), c.preroll) << c.what;
    EXPECT_EQ(ring.underruns(), 1u) << c.what;
  }
}

TEST(PlayoutRing, DelayThatBuildsUpIsCut) {
  PlayoutRing ring(k_sizes);
  // a backlog over its bound goes back to the preroll at once
  for (int i = 0; i < 11; ++i) ring.push(frame(static_cast<std::int16_t>(i)));
  EXPECT_EQ(ring.available(), 20u);
  EXPECT_EQ(pull(ring), 10);  // the newest frame plays
  EXPECT_EQ(ring.dropped(), 200u);

  // a sender a little ahead of the speakers: a frame more than the preroll stays waiting a whole window, and is
  // skipped at its end
  PlayoutRing steady(k_sizes);
  for (int i = 0; i < 3; ++i) steady.push(frame(1));
  for (int i = 0; i < 50; ++i) {
    steady.push(frame(1));
    pull(steady);
    pull(steady);
  }
  EXPECT_LT(steady.available(), 50u);
  EXPECT_GT(steady.dropped(), 0u);
  EXPECT_EQ(steady.underruns(), 0u);
}

}  // namespace
