// Scripts that watch the video of a page in the media tests: what arrives, its size, and whether it moves.
// Video helpers for the bare page: every remote video track of a source plays in an element; its frames are
// counted and sampled, so a test sees that pictures arrive and that they move.
export const VIDEO_WATCH = `
  // Counts the frames \`el\` shows and samples its picture four times a second while \`current()\` holds.
  window.lookAt = (el, seen, current = () => el.isConnected) => {
    const canvas = document.createElement('canvas');
    canvas.width = 32;
    canvas.height = 18;
    const ctx = canvas.getContext('2d', { willReadFrequently: true });
    const onFrame = () => {
      if (!current()) return;
      seen.frames += 1;
      seen.firstFrameAt ??= performance.now();
      seen.width = el.videoWidth;
      seen.height = el.videoHeight;
      el.requestVideoFrameCallback(onFrame);
    };
    el.requestVideoFrameCallback(onFrame);
    const timer = setInterval(() => {
      if (!current()) return clearInterval(timer);
      if (el.videoWidth === 0) return;
      seen.width = el.videoWidth;
      seen.height = el.videoHeight;
      ctx.drawImage(el, 0, 0, 32, 18);
      const px = ctx.getImageData(0, 0, 32, 18).data;
      let h = 0;
      for (let i = 0; i < px.length; i += 4) h = (h * 31 + (px[i] >> 4) * 7 + (px[i + 1] >> 4) * 3 + (px[i + 2] >> 4)) >>> 0;
      if (!seen.looks.includes(h)) seen.looks.push(h);
    }, 250);
  };
  window.videoSeen = {};
  window.watchVideo = () => {
    const room = window.room;
    const watch = (track, participant) => {
      if (track.kind !== 'video') return;
      const el = document.createElement('video');
      el.muted = true;
      el.autoplay = true;
      el.playsInline = true;
      el.style.cssText = 'width:320px;height:180px';
      document.body.appendChild(el);
      track.attach(el);
      const seen = { frames: 0, width: 0, height: 0, looks: [], firstFrameAt: null };
      window.videoSeen[participant.identity + ' ' + track.source] = seen;
      window.lookAt(el, seen);
    };
    room.on(LivekitClient.RoomEvent.TrackSubscribed, (track, _pub, participant) => watch(track, participant));
    for (const p of room.remoteParticipants.values()) {
      for (const pub of p.trackPublications.values()) if (pub.track) watch(pub.track, p);
    }
  };
  // What the layer's own encoders and decoders counted (nothing on a plain page).
  window.layerVideo = () => ({
    sent: [...window.room.localParticipant.trackPublications.values()].map((p) => p.track?.sender?.videoStats?.() ?? null),
    received: [...window.room.remoteParticipants.values()].flatMap((p) => [...p.trackPublications.values()])
      .map((p) => p.track?.receiver?.videoStats?.() ?? null),
  });
  window.sentVideo = async (source) => {
    const pub = [...window.room.localParticipant.trackPublications.values()].find((p) => p.source === source);
    const sender = pub?.track?.sender;
    if (!sender) return null;
    // a simulcast sender reports a layer each, in no set order, and a paused layer without its size and rate:
    // answer the largest layer that is sending
    const out = [];
    (await sender.getStats()).forEach((s) => {
      if (s.type === 'outbound-rtp' && s.kind === 'video') out.push(s);
    });
    out.sort((a, b) => (b.frameWidth ?? -1) - (a.frameWidth ?? -1));
    return out[0] ?? null;
  };
  // Every playing video element of a page, with the tile around it; an element the page points at another track
  // starts a count of its own.
  window.elementVideo = window.elementVideo ?? new Map();
  window.watchElements = () => {
    setInterval(() => {
      for (const el of document.querySelectorAll('video')) {
        const track = el.srcObject?.getVideoTracks?.()[0];
        if (!track || window.elementVideo.get(el)?.track === track.id) continue;
        const seen = { frames: 0, width: 0, height: 0, looks: [], track: track.id };
        window.elementVideo.set(el, seen);
        window.lookAt(el, seen, () => el.isConnected && window.elementVideo.get(el) === seen);
      }
    }, 200);
  };
  window.elementsSeen = () => [...window.elementVideo.entries()].map(([el, seen]) => ({
    ...seen, looks: seen.looks.length, connected: el.isConnected,
    label: (el.closest('[data-testid="voice-tile"], [data-testid="screen-share-viewer"]')?.innerText ?? '').slice(0, 80),
    testid: el.closest('[data-testid="voice-tile"], [data-testid="screen-share-viewer"]')?.dataset.testid ?? null,
    stream: el.closest('[data-stream-id]')?.dataset.streamId ?? null,
    popout: el.closest('[data-testid="stream-popout"]') !== null,
  }));
`;
