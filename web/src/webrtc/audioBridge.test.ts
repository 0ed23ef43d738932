import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('./worklets/pcmTap.worklet.js?worker&url', () => ({ default: 'tap.js' }));
vi.mock('./worklets/pcmPlay.worklet.js?worker&url', () => ({ default: 'play.js' }));

// Just enough of an audio context to see where a remote track's sound goes.
class FakeNode {
  readonly outs = new Set<FakeNode>();
  readonly gain = { value: 1 };
  context: unknown = null;
  constructor(readonly kind: string) {}
  connect(to: FakeNode) {
    this.outs.add(to);
    return to;
  }
  disconnect(to?: FakeNode) {
    if (to) this.outs.delete(to);
    else this.outs.clear();
  }
}

class FakePlayer extends FakeNode {
  static made: FakePlayer[] = [];
  readonly posted: unknown[] = [];
  readonly port = { postMessage: (message: unknown) => this.posted.push(message) };
  constructor() {
    super('player');
    FakePlayer.made.push(this);
  }
}

class FakeTrack {
  enabled = true;
  readyState = 'live';
  addEventListener() {}
  stop() {
    this.readyState = 'ended';
  }
}

class FakeContext {
  state = 'running';
  readonly destination = new FakeNode('speakers');
  readonly audioWorklet = { addModule: () => Promise.resolve() };
  addEventListener() {}
  removeEventListener() {}
  resume() {
    return Promise.resolve();
  }
  suspend() {
    return Promise.resolve();
  }
  private node(kind: string) {
    const node = new FakeNode(kind);
    node.context = this;
    return node;
  }
  createGain() {
    return this.node('gain');
  }
  createAnalyser() {
    return this.node('analyser');
  }
  createMediaStreamDestination() {
    const track = new FakeTrack();
    return Object.assign(this.node('track'), { channelCount: 2, stream: { getAudioTracks: () => [track] } });
  }
}

type Bridge = typeof import('./audioBridge');
type Page = typeof import('../audio/pageContext');
let bridge: Bridge;
let page: Page;

beforeEach(async () => {
  vi.resetModules();
  FakePlayer.made = [];
  vi.stubGlobal('AudioContext', FakeContext);
  vi.stubGlobal('AudioWorkletNode', FakePlayer);
  const events = { addEventListener() {}, removeEventListener() {} };
  vi.stubGlobal('window', events);
  vi.stubGlobal('document', events);
  bridge = await import('./audioBridge');
  page = await import('../audio/pageContext');
});

afterEach(() => vi.unstubAllGlobals());

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

/** Whether `from` reaches `to` through the graph. */
function reaches(from: FakeNode, to: FakeNode): boolean {
  return from === to || [...from.outs].some((next) => reaches(next, to));
}

describe("a remote track's sound", () => {
  it('is played by the service where it can; the page gets its frames only while something reads the track', async () => {
    const asked: [number, boolean][] = [];
    const sink = bridge.createAudioSink({ played: Promise.resolve(true), set: (level, feed) => asked.push([level, feed]) });
    await settle();
    expect(FakePlayer.made).toHaveLength(0);
    expect(asked.at(-1)).toEqual([0, false]);

    const reading = page.analyseTrack(sink.track, 512, 0.5);
    expect(asked.at(-1)).toEqual([0, true]);
    const [player] = FakePlayer.made;
    expect(reaches(player, reading.analyser as unknown as FakeNode)).toBe(true);
    const context = page.retainPageAudio().context as unknown as FakeContext;
    expect(reaches(player, context.destination)).toBe(false);
    sink.push(new Int16Array(960));
    expect(player.posted).toHaveLength(1);

    reading.stop();
    expect(asked.at(-1)).toEqual([0, false]);
    expect(player.posted.at(-1)).toBe('idle');
    sink.push(new Int16Array(960));
    expect(player.posted).toHaveLength(2);

    // the next reader, of this track or another, wakes the same player
    const other = bridge.createAudioSink({ played: Promise.resolve(true), set: () => {} });
    await settle();
    const again = page.analyseTrack(other.track, 512, 0.5);
    expect(FakePlayer.made).toEqual([player]);
    expect(player.posted.at(-1)).toBe('start');
    again.stop();
    other.stop();
    sink.stop();
  });

  it('plays in the page when the service cannot, and asks nothing of it', async () => {
    const set = vi.fn();
    const sink = bridge.createAudioSink({ played: Promise.resolve(false), set });
    await settle();
    const [player] = FakePlayer.made;
    const context = page.retainPageAudio().context as unknown as FakeContext;
    expect(reaches(player, context.destination)).toBe(true);
    sink.push(new Int16Array(960));
    expect(player.posted).toHaveLength(1);
    page.analyseTrack(sink.track, 512, 0.5).stop();
    expect(set).not.toHaveBeenCalled();
    expect(FakePlayer.made).toHaveLength(1);
    sink.stop();
    expect(player.posted.at(-1)).toBe('idle');
  });
});
