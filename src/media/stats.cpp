/*
 * Turns webrtcbin's statistics reply, a structure of nested structures, into a JSON array of
 * entries with W3C-style names. stats_to_w3c() first builds one entry for each nested structure,
 * using type_name() for its type, camel() for its keys and value_of() for its values. Three
 * further passes over the finished array then correct or complete entries that refer to each
 * other, which is possible only once all of them are there.
 */
#include "media/stats.h"

#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>

#include <string>

namespace vantoria::media {
namespace {

// "packets-received" → "packetsReceived"
std::string camel(const char* name) {
  std::string out;
  // Set by a separator and cleared by the next ordinary character, so "a--b" gives "aB" and a
  // separator at the end just disappears.
  bool upper = false;
  for (const char* p = name; *p; ++p) {
    if (*p == '-' || *p == '_') {
      upper = true;
    } else {
      out += upper ? static_cast<char>(g_ascii_toupper(*p)) : *p;
      upper = false;
    }
  }
  return out;
}

// A null result tells the caller to leave the field out, so unsupported types and unset strings do
// not show up in the entry.
Json value_of(const GValue* v) {
  GType type = G_VALUE_TYPE(v);
  // Every enum has a type of its own; switching on the fundamental type lets a single case catch
  // them all.
  switch (G_TYPE_FUNDAMENTAL(type)) {
    case G_TYPE_BOOLEAN: return g_value_get_boolean(v) != FALSE;
    case G_TYPE_INT: return g_value_get_int(v);
    case G_TYPE_UINT: return g_value_get_uint(v);
    case G_TYPE_INT64: return g_value_get_int64(v);
    case G_TYPE_UINT64: return g_value_get_uint64(v);
    case G_TYPE_LONG: return g_value_get_long(v);
    case G_TYPE_ULONG: return g_value_get_ulong(v);
    case G_TYPE_FLOAT: return g_value_get_float(v);
    case G_TYPE_DOUBLE: return g_value_get_double(v);
    case G_TYPE_STRING: {
      const char* s = g_value_get_string(v);
      return s ? Json(s) : Json(nullptr);
    }
    case G_TYPE_ENUM: {
      // The nick belongs to the enum's class, so it is copied into the Json before the class
      // reference is given back. A number the enum does not define becomes null.
      GEnumClass* klass = static_cast<GEnumClass*>(g_type_class_ref(type));
      GEnumValue* e = g_enum_get_value(klass, g_value_get_enum(v));
      Json out = e ? Json(e->value_nick) : Json(nullptr);
      g_type_class_unref(klass);
      return out;
    }
    default: return nullptr;  // nested structures and the like have no place in a W3C dictionary
  }
}

const char* type_name(GstWebRTCStatsType type) {
  switch (type) {
    case GST_WEBRTC_STATS_CODEC: return "codec";
    case GST_WEBRTC_STATS_INBOUND_RTP: return "inbound-rtp";
    case GST_WEBRTC_STATS_OUTBOUND_RTP: return "outbound-rtp";
    case GST_WEBRTC_STATS_REMOTE_INBOUND_RTP: return "remote-inbound-rtp";
    case GST_WEBRTC_STATS_REMOTE_OUTBOUND_RTP: return "remote-outbound-rtp";
    case GST_WEBRTC_STATS_CSRC: return "csrc";
    case GST_WEBRTC_STATS_PEER_CONNECTION: return "peer-connection";
    case GST_WEBRTC_STATS_DATA_CHANNEL: return "data-channel";
    case GST_WEBRTC_STATS_STREAM: return "stream";
    case GST_WEBRTC_STATS_TRANSPORT: return "transport";
    case GST_WEBRTC_STATS_CANDIDATE_PAIR: return "candidate-pair";
    case GST_WEBRTC_STATS_LOCAL_CANDIDATE: return "local-candidate";
    case GST_WEBRTC_STATS_REMOTE_CANDIDATE: return "remote-candidate";
    case GST_WEBRTC_STATS_CERTIFICATE: return "certificate";
  }
  // Reached for a value outside the list; the caller then skips the whole entry.
  return nullptr;
}

}  // namespace

Json stats_to_w3c(const GstStructure* reply) {
  Json out = Json::array();
  Json round_trip = nullptr;  // the latest round-trip time the remote side's reports tell
  for (int i = 0; i < gst_structure_n_fields(reply); ++i) {
    const GValue* field = gst_structure_get_value(reply, gst_structure_nth_field_name(reply, i));
    // Fields that are not structures, and structures without a statistics type, are passed over.
    if (!field || !GST_VALUE_HOLDS_STRUCTURE(field)) continue;
    const GstStructure* s = gst_value_get_structure(field);
    GstWebRTCStatsType type;
    if (!gst_structure_get(s, "type", GST_TYPE_WEBRTC_STATS_TYPE, &type, nullptr)) continue;
    const char* name = type_name(type);
    if (!name) continue;
    Json entry = {{"type", name}};
    for (int f = 0; f < gst_structure_n_fields(s); ++f) {
      const char* key = gst_structure_nth_field_name(s, f);
      // The type was already written as its W3C name; copying this field would replace it with the
      // enum's nick.
      if (g_str_equal(key, "type")) continue;
      Json value = value_of(gst_structure_get_value(s, key));
      if (!value.is_null()) entry[camel(key)] = std::move(value);
    }
    // The structure's name stands in for a missing id. Every entry thus has both "type" and "id",
    // and the passes below read them without checking.
    if (!entry.contains("id")) entry["id"] = gst_structure_get_name(s);
    // If several such entries carry a time, the last one wins: 0.04 followed by 0.05 leaves 0.05.
    if (entry.contains("roundTripTime") && type == GST_WEBRTC_STATS_REMOTE_INBOUND_RTP) {
      round_trip = entry["roundTripTime"];
    }
    out.push_back(std::move(entry));
  }
  // A candidate is local or remote as the pair that names it says (webrtcbin 1.22 swaps the two types).
  for (const Json& pair : out) {
    if (pair["type"] != "candidate-pair") continue;
    for (Json& entry : out) {
      // An entry with id "a" that arrived as "remote-candidate" becomes "local-candidate" if a
      // pair gives "a" as its localCandidateId. Only values inside entries change and none is
      // added to the array, so the references of both loops stay valid.
      if (pair.contains("localCandidateId") && entry["id"] == pair["localCandidateId"]) entry["type"] = "local-candidate";
      if (pair.contains("remoteCandidateId") && entry["id"] == pair["remoteCandidateId"]) {
        entry["type"] = "remote-candidate";
      }
    }
  }
  // webrtcbin reports only the pair in use: it is the nominated, selected and succeeded one.
  for (Json& entry : out) {
    if (entry["type"] != "candidate-pair") continue;
    entry["state"] = "succeeded";
    entry["nominated"] = true;
    entry["selected"] = true;
    // A time reported by the pair itself is kept; the one from the remote side's reports only
    // fills a gap.
    if (!round_trip.is_null() && !entry.contains("currentRoundTripTime")) entry["currentRoundTripTime"] = round_trip;
  }
  // A transport names its selected pair when webrtcbin leaves it out.
  for (Json& transport : out) {
    if (transport["type"] != "transport" || transport.contains("selectedCandidatePairId")) continue;
    for (const Json& pair : out) {
      // Without a candidate pair the field stays absent; with several, the last one would be
      // named.
      if (pair["type"] == "candidate-pair") transport["selectedCandidatePairId"] = pair["id"];
    }
  }
  return out;
}

}  // namespace vantoria::media
