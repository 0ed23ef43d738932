import { beforeAll, describe, expect, it, vi } from 'vitest';
import { noteShown, releaseBeforeStop, shownSource } from './shownVideo';

class FakeTrack extends EventTarget {
  readyState = 'live';
  constructor(readonly kind: 'audio' | 'video') {
    super();
  }
  stop() {
    this.readyState = 'ended';
  }
}

class FakeStream {
  constructor(private readonly tracks: FakeTrack[]) {}
  getTracks() {
    return [...this.tracks];
  }
  getVideoTracks() {
    return this.tracks.filter((t) => t.kind === 'video');
  }
}

type Played = [HTMLMediaElement, unknown];

describe('elements let go of a video track before it stops', () => {
  const played: Played[] = [];
  const play = (element: HTMLMediaElement, source: unknown) => void played.push([element, source]);
  const element = () => ({}) as HTMLMediaElement;
  const show = (el: HTMLMediaElement, ...tracks: FakeTrack[]) => {
    const stream = new FakeStream(tracks);
    noteShown(el, stream);
    return stream;
  };
  const trackOf = (source: unknown) => (source as FakeStream | null)?.getTracks() ?? null;

  beforeAll(() => {
    vi.stubGlobal('MediaStream', FakeStream);
    releaseBeforeStop(play, FakeTrack.prototype as unknown as MediaStreamTrack);
  });

  it('plays what else the stream holds, or nothing, while the element still answers the page\'s stream', () => {
    played.length = 0;
    const video = new FakeTrack('video');
    const audio = new FakeTrack('audio');
    const alone = element();
    const withSound = element();
    show(alone, video);
    const stream = show(withSound, video, audio);
    video.stop();
    expect(video.readyState).toBe('ended');
    expect(played.map(([el, source]) => [el, trackOf(source)])).toEqual([
      [alone, null],
      [withSound, [audio]],
    ]);
    expect(shownSource(withSound)).toBe(stream);
    // stopped once: nothing more to let go of
    video.stop();
    expect(played).toHaveLength(2);
  });

  it('leaves alone elements given another source since, and tracks no element shows', () => {
    played.length = 0;
    const first = new FakeTrack('video');
    const el = element();
    show(el, first);
    noteShown(el, null);
    expect(shownSource(el)).toBeUndefined();
    first.stop();
    new FakeTrack('video').stop();
    new FakeTrack('audio').stop();
    expect(played).toEqual([]);
  });

  it('lets go as soon as the system ends a track', () => {
    played.length = 0;
    const video = new FakeTrack('video');
    const el = element();
    show(el, video);
    video.readyState = 'ended';
    video.dispatchEvent(new Event('ended'));
    expect(played).toEqual([[el, null]]);
  });
});
