#pragma once
// A microphone of the audio server recorded for the page: one socket, one
// command ("openMicrophone"), then 20 ms frames of 16-bit mono sound at 48 kHz
// (kind 7) for as long as the socket stays open. The page plays them into its
// audio graph; what it sends comes back through a peer connection.
#include <glib.h>

#include <memory>

#include "media/peer.h"

namespace vantoria::media {

// `output` outlives the session.
std::shared_ptr<Session> create_microphone(PeerOutput& output, GMainContext* context);

}  // namespace vantoria::media
