// Media elements let go of a video track before the track stops.
//
// Painting without composited layers (what the program has the engine do where
// there is no GPU), the engine draws a video on the page's own thread: its
// video sink hands each frame to that thread and waits, holding its stream
// lock. When a shown track stops, the page's thread tears the element's
// playback down and waits for that same lock: the page hangs for good. An
// element whose source is taken away first ends its playback by itself, so a
// track stopped after that ends nothing that is still being drawn.
//
// The element keeps answering the stream the page gave it; the engine plays
// what is left of it (its other live tracks), or nothing.

/** What the engine is told to play instead of a source (`null`: nothing). */
export type Play = (element: HTMLMediaElement, source: MediaStream | null) => void;

const shownBy = new WeakMap<MediaStreamTrack, Set<HTMLMediaElement>>();
const showing = new WeakMap<HTMLMediaElement, MediaStreamTrack[]>();
/** The stream the page set on an element showing video: its `srcObject` answers it even once let go of. */
const given = new WeakMap<HTMLMediaElement, MediaStream>();
let play: Play | null = null;

function letGo(track: MediaStreamTrack): void {
  const elements = shownBy.get(track);
  if (!elements || !play) return;
  shownBy.delete(track);
  for (const element of elements) {
    if (!showing.get(element)?.includes(track)) continue;
    const stream = given.get(element) ?? null;
    if (!stream) continue;
    const left = stream.getTracks().filter((other) => other !== track && other.readyState === 'live');
    play(element, left.length > 0 ? new MediaStream(left) : null);
  }
}

/** Notes what `element` is given to play: a stream's video tracks are let go of before they stop. */
export function noteShown(element: HTMLMediaElement, source: unknown): void {
  for (const track of showing.get(element) ?? []) shownBy.get(track)?.delete(element);
  given.delete(element);
  const tracks = source instanceof MediaStream ? source.getVideoTracks().filter((t) => t.readyState === 'live') : [];
  if (tracks.length === 0) {
    showing.delete(element);
    return;
  }
  showing.set(element, tracks);
  given.set(element, source as MediaStream);
  for (const track of tracks) {
    let elements = shownBy.get(track);
    if (!elements) {
      elements = new Set();
      shownBy.set(track, elements);
      // a track the system ends (its capture stopped) is let go of as soon as the page hears of it
      track.addEventListener('ended', () => letGo(track), { once: true });
    }
    elements.add(element);
  }
}

/** The stream with video the page set on `element` (undefined: none), whatever the engine still plays of it. */
export function shownSource(element: HTMLMediaElement): MediaStream | undefined {
  return given.get(element);
}

/**
 * `MediaStreamTrack.stop` lets go of the elements showing a video track first,
 * through `enginePlay`, the setter the engine itself uses for a source.
 */
export function releaseBeforeStop(enginePlay: Play, proto: MediaStreamTrack = MediaStreamTrack.prototype): void {
  play = enginePlay;
  const stop = proto.stop;
  Object.defineProperty(proto, 'stop', {
    configurable: true,
    writable: true,
    value(this: MediaStreamTrack) {
      if (this.kind === 'video' && this.readyState === 'live') letGo(this);
      return stop.call(this);
    },
  });
}
