/*
 * Checks the reading and writing of the frames exchanged with the media code: JSON commands, small
 * binary data frames and encoded video frames. JSON text becomes an id and a variant body, or an
 * error that carries the id if one could be read. The two binary formats are written and read
 * back, then their headers are damaged to see them refused. No connection is opened, as the
 * functions under test take and return plain values.
 */
#include "media/command.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

namespace vantoria::media {
namespace {

TEST(MediaCommand, ReadsGoodFrames) {
  // Unknown members such as "extra" are ignored. std::get throws if the body holds another
  // alternative, so each access below also proves which command was chosen.
  auto offer = read_command(R"({"id":4,"op":"createOffer","iceRestart":true,"extra":[1]})");
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->id, 4);
  EXPECT_TRUE(std::get<CreateOffer>(offer->body).ice_restart);

  auto init = read_command(
      R"({"id":1,"op":"init","iceServers":[{"urls":["stun:127.0.0.1:3478"]},{"urls":"turn:127.0.0.1:3478?transport=udp","username":"u","credential":"p"}],"iceTransportPolicy":"relay","bundlePolicy":"max-bundle"})");
  ASSERT_TRUE(init) << init.error().message;
  const auto& i = std::get<Init>(init->body);
  ASSERT_EQ(i.ice_servers.size(), 2u);
  // The first server gives its urls as an array and the second as a single string; both end up as
  // a list.
  EXPECT_EQ(i.ice_servers[1].urls[0], "turn:127.0.0.1:3478?transport=udp");
  EXPECT_EQ(i.ice_servers[1].credential, "p");
  EXPECT_TRUE(i.relay_only);

  auto candidate = read_command(R"({"id":2,"op":"addIceCandidate","candidate":"candidate:1 1 udp 1 127.0.0.1 9 typ host","sdpMLineIndex":null,"sdpMid":"0"})");
  ASSERT_TRUE(candidate);
  // A null member counts as absent. The candidate is still accepted because sdpMid is there;
  // without both it would be refused.
  EXPECT_FALSE(std::get<AddIceCandidate>(candidate->body).mline_index);
  EXPECT_EQ(std::get<AddIceCandidate>(candidate->body).mid, "0");

  auto negotiated = read_command(R"({"id":3.0,"op":"createDataChannel","label":"_reliable","maxPacketLifeTime":null,"protocol":"p","negotiated":true,"streamId":1})");
  ASSERT_TRUE(negotiated) << negotiated.error().message;
  // 3.0 is a whole number and so a valid id, unlike 1.5 in the next test. The channel is ordered
  // although the frame doesn't say so, because that is the default.
  EXPECT_EQ(negotiated->id, 3);
  EXPECT_EQ(std::get<CreateDataChannel>(negotiated->body).stream_id, 1);
  EXPECT_TRUE(std::get<CreateDataChannel>(negotiated->body).ordered);
  EXPECT_FALSE(read_command(R"({"id":1,"id":2,"op":"close"})"));  // a key twice

  auto lossy = read_command(R"({"id":3,"op":"createDataChannel","label":"_lossy","ordered":false,"maxRetransmits":0})");
  ASSERT_TRUE(lossy);
  const auto& dc = std::get<CreateDataChannel>(lossy->body);
  EXPECT_EQ(dc.label, "_lossy");
  EXPECT_FALSE(dc.ordered);
  // Zero is a real limit, meaning no retransmission, and must not be taken for a missing value.
  EXPECT_EQ(dc.max_retransmits, 0);
  EXPECT_FALSE(dc.negotiated);

  auto codecs = read_command(R"({"id":6,"op":"setCodecPreferences","tid":2,"codecs":["H264","VP8"]})");
  ASSERT_TRUE(codecs) << codecs.error().message;
  // The order is part of the request, since it ranks the codecs.
  EXPECT_EQ(std::get<SetCodecPreferences>(codecs->body).codecs, (std::vector<std::string>{"H264", "VP8"}));
  auto key = read_command(R"({"id":7,"op":"requestKeyFrame","tid":3})");
  ASSERT_TRUE(key);
  EXPECT_EQ(std::get<RequestKeyFrame>(key->body).tid, 3);
  auto output = read_command(R"({"id":8,"op":"setAudioOutput","tid":1,"level":2.5,"feed":true})");
  ASSERT_TRUE(output) << output.error().message;
  // Levels above 1 are allowed; 11 and negative ones are refused below.
  EXPECT_EQ(std::get<SetAudioOutput>(output->body).level, 2.5);
  EXPECT_TRUE(std::get<SetAudioOutput>(output->body).feed);

  // A rollback needs no sdp, while an offer without one is refused. The op's side survives as the
  // local flag.
  auto rollback = read_command(R"({"id":5,"op":"setLocalDescription","type":"rollback"})");
  ASSERT_TRUE(rollback);
  EXPECT_TRUE(std::get<SetDescription>(rollback->body).local);
}

TEST(MediaCommand, RefusesBadFramesWithTheIdWhenThereIsOne) {
  struct Case {
    std::string frame;
    // The id is read before the op and its members, so later failures still carry it and can be
    // tied to their command.
    bool has_id;
    std::string error_part;
  };
  // The forty nested arrays are well-formed, yet they are refused as invalid JSON because of their
  // depth, before the check for an object that "[]" fails. 1e300 is whole but fits no integer
  // type, so it is no usable id. A tid is bounded at both ends, as -1 and 70000 show.
  const Case cases[] = {
      {"", false, "not valid JSON"},
      {"\xEF\xBB\xBF{\"id\":1,\"op\":\"close\"}", false, "not valid JSON"},
      {"[]", false, "not a JSON object"},
      {std::string(40, '[') + std::string(40, ']'), false, "not valid JSON"},
      {R"({"op":"close"})", false, "no numeric id"},
      {R"({"id":"1","op":"close"})", false, "no numeric id"},
      {R"({"id":1.5,"op":"close"})", false, "no numeric id"},
      {R"({"id":1e300,"op":"close"})", false, "no numeric id"},
      {R"({"id":1,"op":7})", true, "no op"},
      {R"({"id":1,"op":"explode"})", true, "unknown op"},
      {R"({"id":1,"op":"addTransceiver","kind":"data"})", true, "\"kind\""},
      {R"({"id":1,"op":"addTransceiver","kind":"audio","direction":"both"})", true, "\"direction\""},
      {R"({"id":1,"op":"setDirection","tid":-1,"direction":"sendonly"})", true, "\"tid\""},
      {R"({"id":1,"op":"setDirection","tid":70000,"direction":"sendonly"})", true, "\"tid\""},
      {R"({"id":1,"op":"setRemoteDescription","type":"offer"})", true, "\"sdp\""},
      {R"({"id":1,"op":"setRemoteDescription","type":"final","sdp":""})", true, "\"type\""},
      {R"({"id":1,"op":"addIceCandidate","candidate":"candidate:1"})", true, "sdpMLineIndex or sdpMid"},
      {R"({"id":1,"op":"addIceCandidate","candidate":"x","sdpMLineIndex":"0"})", true, "\"sdpMLineIndex\""},
      {R"({"id":1,"op":"createDataChannel","label":"x","maxRetransmits":1,"maxPacketLifeTime":1})", true, "both"},
      {R"({"id":1,"op":"createDataChannel","label":"x","negotiated":true})", true, "needs a streamId"},
      {R"({"id":1,"op":"createDataChannel","label":5})", true, "\"label\""},
      {R"({"id":1,"op":"dcSend","dcid":0})", true, "\"text\""},
      {R"({"id":1,"op":"init","iceServers":{}})", true, "\"iceServers\""},
      {R"({"id":1,"op":"init","iceServers":[{"urls":[1]}]})", true, "\"urls\""},
      {R"({"id":1,"op":"init","iceServers":[{}]})", true, "\"urls\""},
      {R"({"id":1,"op":"init","iceTransportPolicy":"none"})", true, "\"iceTransportPolicy\""},
      {R"({"id":1,"op":"setCodecPreferences","tid":0,"codecs":["VP8","AV1"]})", true, "only VP8 and H264"},
      {R"({"id":1,"op":"setCodecPreferences","tid":0,"codecs":"VP8"})", true, "\"codecs\""},
      {R"({"id":1,"op":"setCodecPreferences","codecs":[]})", true, "\"tid\""},
      {R"({"id":1,"op":"requestKeyFrame","tid":"0"})", true, "\"tid\""},
      {R"({"id":1,"op":"setAudioOutput","tid":0,"level":11})", true, "\"level\""},
      {R"({"id":1,"op":"setAudioOutput","tid":0,"level":-0.5})", true, "\"level\""},
      {R"({"id":1,"op":"setAudioOutput","tid":0})", true, "\"level\""},
      {R"({"id":1,"op":"setAudioOutput","tid":0,"level":1,"feed":1})", true, "\"feed\""},
  };
  for (const Case& c : cases) {
    auto read = read_command(c.frame);
    ASSERT_FALSE(read) << c.frame;
    EXPECT_EQ(read.error().id.has_value(), c.has_id) << c.frame;
    // Only a part of the message is compared, usually the quoted member name, so the wording
    // around it may change.
    EXPECT_NE(read.error().message.find(c.error_part), std::string::npos) << c.frame << " → " << read.error().message;
  }
}

TEST(MediaCommand, BinaryFramesRoundTripAndBadHeadersAreDropped) {
  std::vector<std::uint8_t> payload = {9, 8, 7};
  auto bytes = write_binary_frame(FrameKind::send_data, 0x1234, payload);
  // Four header bytes and three of payload.
  ASSERT_EQ(bytes.size(), 7u);
  // The target is stored high byte first, so 0x1234 puts 0x12 at index 2 and 0x34 at index 3.
  EXPECT_EQ(bytes[2], 0x12);
  auto frame = read_binary_frame(bytes);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->kind, FrameKind::send_data);
  EXPECT_EQ(frame->target, 0x1234);
  EXPECT_EQ(std::vector<std::uint8_t>(frame->payload.begin(), frame->payload.end()), payload);

  // In order: nothing at all, a header one byte short, the kinds 0 and 7, which are unknown, and a
  // second byte that is not zero.
  const std::vector<std::vector<std::uint8_t>> bad = {{}, {1, 0, 0}, {0, 0, 0, 0}, {7, 0, 0, 0}, {1, 1, 0, 0}};
  for (const auto& b : bad) EXPECT_FALSE(read_binary_frame(b)) << b.size();
  EXPECT_TRUE(read_binary_frame(std::vector<std::uint8_t>{2, 0, 0, 1}));  // an empty payload is a frame
}

TEST(MediaCommand, VideoFramesKeepFlagCodecAndTimeAndBadHeadersAreRefused) {
  const std::vector<std::uint8_t> data = {0x9d, 0x01, 0x2a};
  // Eight different bytes in the second timestamp make a swapped or lost byte show up; zero covers
  // the other end.
  for (auto [key, codec, time] : {std::tuple{true, VideoCodec::vp8, std::uint64_t{0}},
                                  std::tuple{false, VideoCodec::h264, std::uint64_t{0x0102030405060708}}}) {
    auto bytes = write_video_frame({key, codec, time, data});
    ASSERT_EQ(bytes.size(), k_video_header_bytes + data.size());
    auto frame = read_video_frame(bytes);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->key, key);
    EXPECT_EQ(frame->codec, codec);
    EXPECT_EQ(frame->timestamp_us, time);
    EXPECT_EQ(std::vector<std::uint8_t>(frame->data.begin(), frame->data.end()), data);
  }
  // Each bad frame is a copy of this good one with one byte changed, so a refusal can only come
  // from that byte.
  auto good = write_video_frame({true, VideoCodec::vp8, 5, data});
  struct Case {
    std::size_t byte;
    std::uint8_t value;
  };
  // a flag bit that means nothing, an unknown codec (0 and 3), a reserved byte
  for (Case c : {Case{0, 2}, Case{1, 0}, Case{1, 3}, Case{2, 1}, Case{3, 1}}) {
    auto bad = good;
    bad[c.byte] = c.value;
    EXPECT_FALSE(read_video_frame(bad)) << c.byte << "=" << int(c.value);
  }
  // Unlike a data frame with an empty payload, a video frame must have at least one byte after its
  // header.
  EXPECT_FALSE(read_video_frame(std::span(good).first(k_video_header_bytes)));  // no frame after the header
}

}  // namespace

}  // namespace vantoria::media
