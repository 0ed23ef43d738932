import { Track, type TrackPublishOptions } from 'livekit-client';

// The local camera: its capture at 720p30 and how the session publishes it.
// Loaded with the media session (it uses the media library's names).

export const CAMERA_TRACK_NAME = 'vantoria:voice:camera';

export const CAMERA_PUBLISH_OPTIONS: TrackPublishOptions = {
  source: Track.Source.Camera,
  stream: 'camera',
  name: CAMERA_TRACK_NAME,
  videoEncoding: { maxBitrate: 1_500_000, maxFramerate: 30, priority: 'medium' },
};

/** Opens the camera (the given device, else the default one); throws when the stream has no video track. */
export async function captureCamera(deviceId?: string): Promise<{ stream: MediaStream; track: MediaStreamTrack }> {
  const stream = await navigator.mediaDevices.getUserMedia({
    video: { ...(deviceId ? { deviceId: { exact: deviceId } } : {}), width: { ideal: 1280 }, height: { ideal: 720 }, frameRate: { ideal: 30 } },
  });
  const track = stream.getVideoTracks()[0];
  if (!track) {
    for (const t of stream.getTracks()) t.stop();
    throw new Error('Camera stream has no video track.');
  }
  track.contentHint = 'motion';
  return { stream, track };
}

/** Stops every track of the camera's stream. */
export function stopCameraStream(stream: MediaStream | null): void {
  for (const t of stream?.getTracks() ?? []) t.stop();
}
