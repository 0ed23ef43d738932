// A remote video on a visible element. The media room runs with adaptive
// stream: the library keeps a remote video flowing only while an element it
// knows of is on screen, so a LiveKit track is attached to the element itself;
// a plain stream (the own camera or capture) is set as its source.

interface AttachableTrack {
  attach: (element: HTMLMediaElement) => HTMLMediaElement;
  detach: (element: HTMLMediaElement) => HTMLMediaElement;
}

export const isAttachable = (track: unknown): track is AttachableTrack =>
  typeof (track as AttachableTrack | null)?.attach === 'function' && typeof (track as AttachableTrack).detach === 'function';

/** Shows `track` (attached) or else `stream` on `element`; answers the undo. */
export function showVideo(element: HTMLVideoElement, track: unknown, stream: MediaStream | null): () => void {
  if (isAttachable(track)) {
    track.attach(element);
    return () => void track.detach(element);
  }
  element.srcObject = stream;
  return () => {
    element.srcObject = null;
  };
}
