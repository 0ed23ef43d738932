// The media service end to end, in this process, on 127.0.0.1 only: two sockets are two peer connections
// that negotiate with each other through the wire protocol, then carry a data channel and a tone.
#include <gst/gst.h>
#include <libsoup/soup.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <deque>
#include <functional>
#include <map>
#include <numbers>
#include <optional>
#include <set>

#include "media/command.h"
#include "media/service.h"
#include "media_test_support.h"
#include "shell/json.h"

namespace vantoria::media {
namespace {

constexpr const char* k_origin = "vantoria://app";

class MediaService : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { gst_init(nullptr, nullptr); }

  void SetUp() override {
    ServiceOptions options;
    options.origin = k_origin;
    for (std::size_t i = 0; i < options.secret.size(); ++i) options.secret[i] = static_cast<std::uint8_t>(i * 7 + 1);
    options.loopback_only = true;  // this test binds and connects only on 127.0.0.1
    auto started = Service::start(options);
    ASSERT_TRUE(started) << started.error();
    service = std::move(*started);
    protocol = "vantoria-media." + service->secret_hex();
  }

  std::unique_ptr<Client> connect() {
    auto client = Client::open(service->port(), k_origin, protocol);
    EXPECT_TRUE(client) << client.error();
    return client ? std::move(*client) : nullptr;
  }

  std::unique_ptr<Service> service;
  std::string protocol;
};

// Forwards every candidate `from` finds to `to`, now and later.
void forward_candidates(Client& from, Client& to) {
  auto forward = [&to](const Json& e) {
    if (e["ev"] != "icecandidate") return;
    to.send("addIceCandidate",
            {{"candidate", e["candidate"]}, {"sdpMLineIndex", e["sdpMLineIndex"]}, {"sdpMid", e["sdpMid"]}});
  };
  for (const Json& e : from.events) forward(e);
  from.on_event = forward;
}

// Power of `frequency` in the samples (Goertzel), relative to the samples' whole power.
double tone_share(std::span<const std::int16_t> samples, double frequency) {
  double coeff = 2 * std::cos(2 * std::numbers::pi * frequency / 48000);
  double s1 = 0, s2 = 0, total = 0;
  for (std::int16_t x : samples) {
    double s0 = x + coeff * s1 - s2;
    s2 = s1;
    s1 = s0;
    total += static_cast<double>(x) * x;
  }
  double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
  return total == 0 ? 0 : power / (total * samples.size() / 2);
}

TEST_F(MediaService, TwoPeerConnectionsNegotiateAndCarryDataAndSound) {
  auto a = connect();
  auto b = connect();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->call("init", {{"iceServers", Json::array()}, {"iceTransportPolicy", "all"}})["ok"], true);
  Json started = b->call("init", Json::object());
  EXPECT_EQ(started["ok"], true);
  EXPECT_TRUE(started["playsAudio"].is_boolean()) << started;

  Json added = a->call("addTransceiver", {{"kind", "audio"}, {"direction", "sendonly"}});
  ASSERT_EQ(added["ok"], true) << added;
  int tid = added["tid"];
  Json channel = a->call("createDataChannel", {{"label", "chat"}, {"ordered", true}});
  ASSERT_EQ(channel["ok"], true) << channel;
  int dcid = channel["dcid"];

  Json offer = a->call("createOffer");
  ASSERT_EQ(offer["ok"], true) << offer;
  Json local = a->call("setLocalDescription", {{"type", "offer"}, {"sdp", offer["sdp"]}});
  ASSERT_EQ(local["ok"], true) << local;
  ASSERT_EQ(local["transceivers"].size(), 1u);
  EXPECT_EQ(local["transceivers"][0]["kind"], "audio");
  EXPECT_EQ(local["transceivers"][0]["direction"], "sendonly");

  Json remote = b->call("setRemoteDescription", {{"type", "offer"}, {"sdp", offer["sdp"]}});
  ASSERT_EQ(remote["ok"], true) << remote;
  ASSERT_EQ(remote["transceivers"].size(), 1u);
  int remote_tid = remote["transceivers"][0]["tid"];
  Json answer = b->call("createAnswer");
  ASSERT_EQ(answer["ok"], true) << answer;
  ASSERT_EQ(b->call("setLocalDescription", {{"type", "answer"}, {"sdp", answer["sdp"]}})["ok"], true);
  Json accepted = a->call("setRemoteDescription", {{"type", "answer"}, {"sdp", answer["sdp"]}});
  ASSERT_EQ(accepted["ok"], true) << accepted;
  EXPECT_EQ(accepted["transceivers"][0]["currentDirection"], "sendonly");

  forward_candidates(*a, *b);
  forward_candidates(*b, *a);
  auto connected = [](const Json& e) { return e["connection"] == "connected"; };
  ASSERT_TRUE(a->wait_event("state", connected));
  ASSERT_TRUE(b->wait_event("state", connected));
  // Every candidate named 127.0.0.1: nothing left loopback.
  for (const Json& e : a->events) {
    if (e["ev"] == "icecandidate") {
      EXPECT_NE(e["candidate"].get<std::string>().find(" 127.0.0.1 "), std::string::npos) << e;
    }
  }

  // The data channel: opened on b's side, a text and a binary message across.
  auto opened = b->wait_event("datachannel", [](const Json& e) { return e["label"] == "chat"; });
  ASSERT_TRUE(opened);
  int remote_dcid = (*opened)["dcid"];
  ASSERT_TRUE(a->wait_event("dcstate", [&](const Json& e) { return e["dcid"] == dcid && e["state"] == "open"; }));
  EXPECT_EQ(a->call("dcSend", {{"dcid", dcid}, {"text", "hello über"}})["ok"], true);
  EXPECT_TRUE(b->wait_event("dcmessage",
                            [&](const Json& e) { return e["dcid"] == remote_dcid && e["text"] == "hello über"; }));
  std::vector<std::uint8_t> blob = {0, 1, 2, 250, 255};
  a->send_frame(FrameKind::send_data, dcid, blob);
  EXPECT_TRUE(spin_until([&] {
    for (const Frame& f : b->frames) {
      if (f.kind == FrameKind::received_data && f.target == remote_dcid && f.payload == blob) return true;
    }
    return false;
  }));

  // Sound: 440 Hz from a, paced as the page paces it (20 ms frames), heard on b's transceiver (whose frames come
  // to the page also where the service plays them itself, once it asks for them).
  Json fed = b->call("setAudioOutput", {{"tid", remote_tid}, {"level", 0}, {"feed", true}});
  ASSERT_EQ(fed["ok"], true) << fed;
  std::int64_t sent = 0;
  struct Tone {
    Client* client;
    int tid;
    std::int64_t* sent;
  } tone{a.get(), tid, &sent};
  guint timer = g_timeout_add(20, [](gpointer data) -> gboolean {
    auto* t = static_cast<Tone*>(data);
    std::vector<std::int16_t> samples(960);
    for (auto& s : samples) {
      s = static_cast<std::int16_t>(8000 * std::sin(2 * std::numbers::pi * 440 * (*t->sent)++ / 48000.0));
    }
    t->client->send_frame(FrameKind::send_audio, t->tid,
                          {reinterpret_cast<const std::uint8_t*>(samples.data()), samples.size() * 2});
    return G_SOURCE_CONTINUE;
  }, &tone);
  std::vector<std::int16_t> heard;
  bool enough = spin_until([&] {
    heard.clear();
    for (const Frame& f : b->frames) {
      if (f.kind != FrameKind::received_audio || f.target != remote_tid) continue;
      EXPECT_EQ(f.payload.size(), 1920u);
      const auto* p = reinterpret_cast<const std::int16_t*>(f.payload.data());
      heard.insert(heard.end(), p, p + f.payload.size() / 2);
    }
    return heard.size() >= 48000;  // a second of sound
  }, 20);
  g_source_remove(timer);
  ASSERT_TRUE(enough) << "heard " << heard.size() << " samples";
  std::span<const std::int16_t> last(heard.end() - 24000, heard.end());  // the last half second
  EXPECT_GT(tone_share(last, 440), 0.8);
  EXPECT_LT(tone_share(last, 1000), 0.05);

  // Statistics as W3C dictionaries.
  Json stats = a->call("getStats");
  ASSERT_EQ(stats["ok"], true) << stats;
  if (getenv("MEDIA_TEST_PRINT_STATS")) printf("%s\n", stats.dump(1).c_str());
  std::set<std::string> types;
  for (const Json& s : stats["stats"]) types.insert(s["type"].get<std::string>());
  for (const char* wanted : {"outbound-rtp", "codec", "transport", "candidate-pair", "local-candidate"}) {
    EXPECT_TRUE(types.contains(wanted)) << wanted << " missing in " << stats["stats"].dump();
  }

  EXPECT_EQ(a->call("close")["ok"], true);
  EXPECT_TRUE(spin_until([&] { return service->open_sessions() == 1; }));
}

// Silence goes as no packets only where the receiver's description asks for it (Opus `usedtx=1`), as browsers do.
TEST_F(MediaService, SilenceIsLeftUnsentWhenTheAnswerAsksForDtx) {
  for (bool asked : {true, false}) {
    SCOPED_TRACE(asked ? "usedtx=1 in the answer" : "no usedtx in the answer");
    auto a = connect();
    auto b = connect();
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->call("init")["ok"], true);
    ASSERT_EQ(b->call("init")["ok"], true);
    Json added = a->call("addTransceiver", {{"kind", "audio"}, {"direction", "sendonly"}});
    ASSERT_EQ(added["ok"], true) << added;
    Json offer = a->call("createOffer");
    ASSERT_EQ(a->call("setLocalDescription", {{"type", "offer"}, {"sdp", offer["sdp"]}})["ok"], true);
    ASSERT_EQ(b->call("setRemoteDescription", {{"type", "offer"}, {"sdp", offer["sdp"]}})["ok"], true);
    std::string answer = b->call("createAnswer")["sdp"];
    ASSERT_EQ(b->call("setLocalDescription", {{"type", "answer"}, {"sdp", answer}})["ok"], true);
    if (asked) {
      auto at = answer.find("useinbandfec=1");
      ASSERT_NE(at, std::string::npos) << answer;
      answer.insert(at, "usedtx=1;");
    }
    ASSERT_EQ(a->call("setRemoteDescription", {{"type", "answer"}, {"sdp", answer}})["ok"], true);
    forward_candidates(*a, *b);
    forward_candidates(*b, *a);
    auto connected = [](const Json& e) { return e["connection"] == "connected"; };
    ASSERT_TRUE(a->wait_event("state", connected));

    // a second and a half of silence, paced as the page paces its frames
    struct Feed {
      Client* client;
      int tid;
    } feed{a.get(), added["tid"]};
    guint timer = g_timeout_add(20, [](gpointer data) -> gboolean {
      auto* f = static_cast<Feed*>(data);
      std::vector<std::uint8_t> silence(1920);
      f->client->send_frame(FrameKind::send_audio, f->tid, silence);
      return G_SOURCE_CONTINUE;
    }, &feed);
    auto start = Clock::now();
    spin_until([&] { return Clock::now() - start > std::chrono::milliseconds(1500); }, 2);
    g_source_remove(timer);
    int sent = -1;
    Json stats = a->call("getStats");
    for (const Json& e : stats["stats"]) {
      if (e["type"] == "outbound-rtp" && e.contains("packetsSent")) sent = e["packetsSent"];
    }
    // 20 ms packets: 75 in the stretch without DTX; with it a few before the encoder notices, then one now and then
    if (asked) {
      EXPECT_LT(sent, 30);
      EXPECT_GT(sent, 0);
    } else {
      EXPECT_GT(sent, 50);
    }
    EXPECT_EQ(a->call("close")["ok"], true);
    EXPECT_EQ(b->call("close")["ok"], true);
  }
}

TEST_F(MediaService, BadCommandsAreAnsweredAndChangeNothing) {
  auto a = connect();
  ASSERT_TRUE(a);
  struct Case {
    const char* frame;
    const char* error_part;  // in the reply's error (or the error event's when there is no id)
  };
  const Case cases[] = {
      {"not json", "not valid JSON"},
      {R"([1,2])", "not a JSON object"},
      {R"({"op":"createOffer"})", "no numeric id"},
      {R"({"id":90,"op":"fly"})", "unknown op"},
      {R"({"id":91,"op":"setRemoteDescription","type":"offer","sdp":"v=0\r\nthis is no sdp"})", "no origin line"},
      // webrtcbin's own refusal, with its text: an answer while nothing was offered
      {R"({"id":95,"op":"setRemoteDescription","type":"answer","sdp":"v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n"})",
       "answer"},
      {R"({"id":92,"op":"addIceCandidate","candidate":"candidate:1 1 udp 1 127.0.0.1 9 typ host","sdpMLineIndex":0})",
       "no remote description"},
      {R"({"id":93,"op":"dcSend","dcid":7,"text":"x"})", "no such data channel"},
      {R"({"id":94,"op":"setDirection","tid":3,"direction":"sendonly"})", "no such transceiver"},
  };
  for (const Case& c : cases) {
    a->send_text(c.frame);
    Json parsed = Json::accept(c.frame) ? Json::parse(c.frame) : Json();
    Json id = parsed.is_object() ? parsed.value("id", Json()) : Json();
    if (id.is_number()) {
      ASSERT_TRUE(spin_until([&] { return a->replies.contains(id.get<std::int64_t>()); })) << c.frame;
      Json r = a->replies[id.get<std::int64_t>()];
      EXPECT_EQ(r["ok"], false) << c.frame;
      EXPECT_NE(r["error"].get<std::string>().find(c.error_part), std::string::npos) << r;
    } else {
      ASSERT_TRUE(a->wait_event("error", [&](const Json& e) {
        return e["error"].get<std::string>().find(c.error_part) != std::string::npos;
      })) << c.frame;
    }
  }
  // Still serving: a real offer after all that.
  EXPECT_EQ(a->call("addTransceiver", {{"kind", "audio"}})["ok"], true);
  Json offer = a->call("createOffer");
  EXPECT_EQ(offer["ok"], true);
  EXPECT_NE(offer["sdp"].get<std::string>().find("OPUS/48000"), std::string::npos);
}

TEST_F(MediaService, RefusesAnotherOriginOrSubProtocol) {
  struct Case {
    const char* origin;
    std::string protocol;
  };
  std::string wrong_secret = protocol;
  wrong_secret.back() = wrong_secret.back() == '0' ? '1' : '0';
  const Case cases[] = {
      {"http://127.0.0.1:4100", protocol},
      {nullptr, protocol},
      {k_origin, wrong_secret},
      {k_origin, protocol.substr(0, protocol.size() - 1)},
      {k_origin, "vantoria-media"},
  };
  for (const Case& c : cases) {
    auto client = Client::open(service->port(), c.origin, c.protocol);
    EXPECT_FALSE(client) << (c.origin ? c.origin : "(none)") << " " << c.protocol;
  }
  EXPECT_EQ(service->open_sessions(), 0u);
  EXPECT_TRUE(connect());
  // frames of sound and video go as they are: the client's offer of per-message deflate is declined
  for (const char* path : {"/pc", "/mic"}) {
    auto plain = Client::open(service->port(), k_origin, protocol, path);
    ASSERT_TRUE(plain) << path;
    EXPECT_FALSE((*plain)->extended()) << path;
  }
}

// A microphone socket takes the same handshake, one open at a time, and answers a recording that cannot start
// with an error (here: no audio server to reach) rather than leaving the page waiting.
TEST_F(MediaService, MicrophoneSocketRefusesWhatItCannotRecord) {
  EXPECT_FALSE(Client::open(service->port(), "http://127.0.0.1:4100", protocol, "/mic"));
  g_setenv("PULSE_SERVER", "unix:/nonexistent/vantoria-test", TRUE);
  auto mic = Client::open(service->port(), k_origin, protocol, "/mic");
  ASSERT_TRUE(mic) << mic.error();
  struct Case {
    Json args;
    const char* error_part;
  };
  const Case cases[] = {
      {Json::object(), "cannot be recorded"},
      {{{"device", "No Such Microphone"}}, "no microphone is called \"No Such Microphone\""},
      {{{"device", ""}}, "1 to 512 characters"},
      {{{"device", 5}}, "must be a string"},
  };
  for (const Case& c : cases) {
    Json reply = (*mic)->call("openMicrophone", c.args);
    EXPECT_EQ(reply["ok"], false) << reply;
    EXPECT_NE(reply.value("error", "").find(c.error_part), std::string::npos) << reply;
    if (reply["ok"] != false) break;
    if (c.args.empty()) {
      // the failed recording closed its socket: open another for the next case
      ASSERT_TRUE(spin_until([&] { return service->open_sessions() == 0; }));
      mic = Client::open(service->port(), k_origin, protocol, "/mic");
      ASSERT_TRUE(mic) << mic.error();
    }
  }
  EXPECT_EQ((*mic)->call("createOffer")["ok"], false);
  EXPECT_TRUE((*mic)->frames.empty());
  EXPECT_EQ((*mic)->call("close")["ok"], true);
  EXPECT_TRUE(spin_until([&] { return service->open_sessions() == 0; }));
  g_unsetenv("PULSE_SERVER");
}

TEST(MediaProtocol, OffersProtocolFindsTheTokenAmongOthers) {
  EXPECT_TRUE(offers_protocol("a, vantoria-media.ff ,b", "vantoria-media.ff"));
  EXPECT_FALSE(offers_protocol("vantoria-media.f", "vantoria-media.ff"));
  EXPECT_FALSE(offers_protocol("", "vantoria-media.ff"));
}

}  // namespace
}  // namespace vantoria::media
