// A bare livekit-client viewer for the share benchmarks, run in a page that has `LivekitClient`: every received
// screen share is shown in a visible element of `width`×`height`; its first frame's epoch time is kept in
// `window.firstFrameAt`. Evaluated in the page, so it takes everything it needs as arguments.
export const BARE_VIEWER = async ([url, token, width, height]) => {
  const room = new LivekitClient.Room({ adaptiveStream: false, dynacast: false });
  window.room = room;
  window.firstFrameAt = null;
  room.on(LivekitClient.RoomEvent.TrackSubscribed, (track, publication) => {
    if (publication.source !== 'screen_share' || track.kind !== 'video') return;
    const video = document.createElement('video');
    video.muted = true;
    video.autoplay = true;
    video.style.cssText = `position:fixed;left:0;top:0;width:${width}px;height:${height}px`;
    document.body.appendChild(video);
    track.attach(video);
    video.requestVideoFrameCallback(() => {
      window.firstFrameAt ??= performance.timeOrigin + performance.now();
    });
  });
  room.on(LivekitClient.RoomEvent.TrackUnsubscribed, (track) => {
    for (const el of track.detach()) el.remove();
  });
  await room.connect(url, token);
};
