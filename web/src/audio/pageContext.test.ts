import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// A stand-in for the engine's audio context: enough to see which contexts the
// page makes, what runs, and which nodes readers are wired to.
class FakeNode {
  readonly outs = new Set<FakeNode>();
  constructor(readonly context: FakeContext, readonly kind: string) {}
  connect(to: FakeNode) {
    this.outs.add(to);
    return to;
  }
  disconnect(to?: FakeNode) {
    if (to) this.outs.delete(to);
    else this.outs.clear();
  }
}

class FakeGain extends FakeNode {
  readonly gain = { value: 1 };
}

class FakeContext {
  static made: FakeContext[] = [];
  state: 'running' | 'suspended' | 'closed' = 'running';
  readonly addModule = vi.fn(() => Promise.resolve());
  readonly audioWorklet = { addModule: this.addModule };
  readonly sources: FakeNode[] = [];
  constructor(readonly options: AudioContextOptions) {
    FakeContext.made.push(this);
  }
  addEventListener() {}
  removeEventListener() {}
  suspend() {
    this.state = 'suspended';
    return Promise.resolve();
  }
  resume() {
    this.state = 'running';
    return Promise.resolve();
  }
  createGain() {
    return new FakeGain(this, 'gain');
  }
  createAnalyser() {
    return new FakeNode(this, 'analyser');
  }
  createMediaStreamSource() {
    const node = new FakeNode(this, 'stream source');
    this.sources.push(node);
    return node;
  }
}

class FakeTrack {
  private on = true;
  readyState: 'live' | 'ended' = 'live';
  get enabled() {
    return this.on;
  }
  set enabled(value: boolean) {
    this.on = value;
  }
  addEventListener() {}
  stop() {
    this.readyState = 'ended';
  }
}

type Page = typeof import('./pageContext');
let page: Page;

beforeEach(async () => {
  vi.useFakeTimers();
  vi.resetModules();
  FakeContext.made = [];
  vi.stubGlobal('AudioContext', FakeContext);
  vi.stubGlobal('MediaStream', class {});
  const events = { addEventListener() {}, removeEventListener() {} };
  vi.stubGlobal('window', events);
  vi.stubGlobal('document', events);
  page = await import('./pageContext');
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const ctxOf = (audio: { context: AudioContext }) => audio.context as unknown as FakeContext;

describe('the page audio context', () => {
  it('is one 48 kHz context for every holder, each worklet module loaded once', async () => {
    const a = page.retainPageAudio();
    const b = page.retainPageAudio();
    expect(ctxOf(a)).toBe(ctxOf(b));
    expect(FakeContext.made).toHaveLength(1);
    expect(FakeContext.made[0].options).toMatchObject({ sampleRate: 48_000 });
    await Promise.all([a.load('tap.js'), b.load('tap.js'), b.load('play.js')]);
    expect(ctxOf(a).addModule.mock.calls.map((c: unknown[]) => c[0])).toEqual(['tap.js', 'play.js']);
  });

  it('is suspended a while after the last holder lets go, never closed, and runs again for the next holder', () => {
    const a = page.retainPageAudio();
    const b = page.retainPageAudio();
    a.release();
    a.release(); // a second release of one hold counts once
    vi.advanceTimersByTime(10_000);
    expect(ctxOf(a).state).toBe('running');
    b.release();
    vi.advanceTimersByTime(4_000);
    const c = page.retainPageAudio(); // back within the wait: nothing is suspended
    vi.advanceTimersByTime(10_000);
    expect(ctxOf(c).state).toBe('running');
    c.release();
    vi.advanceTimersByTime(5_000);
    expect(ctxOf(c).state).toBe('suspended');
    const d = page.retainPageAudio();
    expect(ctxOf(d)).toBe(ctxOf(a));
    expect(ctxOf(d).state).toBe('running');
    expect(FakeContext.made).toHaveLength(1);
  });

  it('lends a worklet node out again once it is given back, at rest in between; each kind and context its own', () => {
    class FakeWorklet extends FakeNode {
      readonly posted: unknown[] = [];
      readonly port = { onmessage: null as unknown, postMessage: (m: unknown) => void this.posted.push(m) };
      constructor(context: FakeContext, readonly name: string) {
        super(context, 'worklet');
      }
    }
    vi.stubGlobal('AudioWorkletNode', FakeWorklet);
    const ctx = page.retainPageAudio().context;
    const wasm = { processorOptions: { wasmBinary: new ArrayBuffer(8) } };
    const a = page.lendWorklet(ctx, 'gate', {});
    const b = page.lendWorklet(ctx, 'gate', {});
    expect(b.node).not.toBe(a.node);
    const output = ctx.createGain() as unknown as FakeNode;
    a.node.connect(output as unknown as AudioNode);
    a.release();
    a.release();
    const first = a.node as unknown as FakeWorklet;
    expect(first.outs.size).toBe(0);
    expect(first.posted).toEqual(['idle']);
    expect(page.lendWorklet(ctx, 'tap', {}).node).not.toBe(first);
    expect(page.lendWorklet(ctx, 'gate', wasm).node).not.toBe(first);
    const again = page.lendWorklet(ctx, 'gate', {});
    expect(again.node).toBe(first);
    expect(first.posted).toEqual(['idle', 'start']);
    again.release();
    const other = new FakeContext({}) as unknown as AudioContext;
    expect(page.lendWorklet(other, 'gate', {}).node).not.toBe(first);
    b.release();
  });
});

describe('reading a track in the page context', () => {
  const setup = () => {
    const audio = page.retainPageAudio();
    const ctx = ctxOf(audio);
    const graph = ctx.createGain();
    const track = new FakeTrack() as unknown as MediaStreamTrack;
    page.registerTrackNode(track, graph as unknown as AudioNode);
    return { audio, ctx, graph, track };
  };

  it("reads a track of the context's own graph from the graph, silent while disabled or after it stops", () => {
    const { audio, ctx, graph, track } = setup();
    const input = page.trackInput(audio.context, track);
    const gate = input.node as unknown as FakeGain;
    expect(ctx.sources).toHaveLength(0);
    expect(graph.outs.has(gate)).toBe(true);
    expect(gate.gain.value).toBe(1);
    track.enabled = false;
    expect(gate.gain.value).toBe(0);
    expect(track.enabled).toBe(false);
    track.enabled = true;
    expect(gate.gain.value).toBe(1);
    track.stop();
    expect(gate.gain.value).toBe(0);
    input.disconnect();
    expect(graph.outs.has(gate)).toBe(false);
  });

  it('reads any other track, or a track of another context, through a stream source', () => {
    const { audio, ctx } = setup();
    page.trackInput(audio.context, new FakeTrack() as unknown as MediaStreamTrack);
    const elsewhere = new FakeContext({});
    const foreign = new FakeTrack() as unknown as MediaStreamTrack;
    page.registerTrackNode(foreign, elsewhere.createGain() as unknown as AudioNode);
    page.trackInput(audio.context, foreign);
    expect(ctx.sources).toHaveLength(2);
  });

  it("tells the track's owner how many read it, in this context or another, each input counted once", () => {
    const { audio, ctx } = setup();
    const counts: number[] = [];
    const track = new FakeTrack() as unknown as MediaStreamTrack;
    page.registerTrackNode(track, ctx.createGain() as unknown as AudioNode, (n) => counts.push(n));
    const here = page.trackInput(audio.context, track);
    const there = page.trackInput(new FakeContext({}) as unknown as AudioContext, track);
    here.disconnect();
    here.disconnect();
    there.disconnect();
    there.disconnect();
    expect(counts).toEqual([1, 2, 1, 0]);
  });

  it('an analyser holds the context running until stopped', () => {
    const { audio, track } = setup();
    audio.release();
    const reading = page.analyseTrack(track, 512, 0.5);
    vi.advanceTimersByTime(10_000);
    expect(ctxOf(audio).state).toBe('running');
    reading.stop();
    vi.advanceTimersByTime(5_000);
    expect(ctxOf(audio).state).toBe('suspended');
  });
});
