import { describe, expect, it, vi } from 'vitest';

// The microphone's life cycle against a fake graph module: which captures are
// held and stopped across open, rebuild, device switch and release, and the
// swap of the published track.

const built: Array<{ destroyed: boolean }> = [];
const pipelineModule = vi.hoisted(() => ({ failNext: false }));
vi.mock('../audio/pipeline', () => ({
  rebuildMicrophonePipeline: async (previous: { destroy: () => void } | null, stream: MediaStream) => {
    previous?.destroy();
    if (pipelineModule.failNext) {
      pipelineModule.failNext = false;
      throw new Error('no audio context');
    }
    const graph = { destroyed: false };
    built.push(graph);
    const processed = fakeStream('processed');
    return {
      pipeline: { processedStream: processed, updateNoiseGateThreshold: () => {}, resume: () => {}, destroy: () => void (graph.destroyed = true) },
      processedTrack: processed.getAudioTracks()[0] ?? stream.getAudioTracks()[0],
    };
  },
}));

const { LocalMicrophone, swapPublishedMicrophone } = await import('./localAudio');

function fakeStream(id: string) {
  const track = { id, kind: 'audio', enabled: true, stopped: false, stop() {
    this.stopped = true;
  } };
  return { id, getTracks: () => [track], getAudioTracks: () => [track], track } as unknown as MediaStream & { track: { stopped: boolean } };
}
const settings = { noiseGateEnabled: true, noiseGateThreshold: -50, rnnoiseEnabled: false };

describe('the local microphone', () => {
  it('holds one capture: a device switch stops the old one after the new graph is up, release stops the rest', async () => {
    const mic = new LocalMicrophone();
    const first = fakeStream('first');
    const opened = await mic.open(first, settings);
    expect([mic.holds(), opened.stream.id, opened.track?.id]).toEqual([true, 'processed', 'processed']);

    const second = fakeStream('second');
    await mic.switchCapture(second, settings);
    expect([first.track.stopped, second.track.stopped, built.at(-2)?.destroyed]).toEqual([true, false, true]);
    expect(mic.rawAudioTracks().map((t) => t.id)).toEqual(['second']);

    mic.release();
    expect([mic.holds(), second.track.stopped, built.at(-1)?.destroyed]).toEqual([false, true, true]);
    expect(await mic.rebuild(settings)).toBeNull();
  });

  it('keeps the capture when the graph fails to build (the caller releases it), and adopting releases what was held', async () => {
    const mic = new LocalMicrophone();
    const raw = fakeStream('raw');
    pipelineModule.failNext = true;
    await expect(mic.open(raw, settings)).rejects.toThrow('no audio context');
    expect([mic.holds(), raw.track.stopped]).toEqual([true, false]);

    const next = fakeStream('next');
    expect(mic.adopt(next, null)).toBe(next);
    expect([raw.track.stopped, mic.rawAudioTracks()[0].id]).toEqual([true, 'next']);
  });
});

describe('swapping the published microphone', () => {
  const storeWith = (session: Record<string, unknown> | null) => {
    let state = { activeSession: session } as never as { activeSession: Record<string, unknown> | null };
    return { getState: () => state as never, setState: (patch: object) => void (state = { ...state, ...patch }), read: () => state };
  };

  it.each([
    ['the accepted session', true, ['new'], 'new'],
    ['a session the caller does not take', false, [], 'old'],
  ])('%s', async (_name, accepted, replaced, after) => {
    const calls: string[] = [];
    const media = storeWith({ localMicrophoneTrack: { id: 'old' }, localMicrophonePublication: { track: { replaceTrack: async (t: { id: string }) => void calls.push(t.id) } } });
    await swapPublishedMicrophone(media, { id: 'new' } as MediaStreamTrack, () => accepted);
    expect(calls).toEqual(replaced);
    expect((media.read().activeSession?.localMicrophoneTrack as { id: string }).id).toBe(after);
  });

  it('does nothing without a session or without the session module', async () => {
    await expect(swapPublishedMicrophone(storeWith(null), { id: 'x' } as MediaStreamTrack, () => true)).resolves.toBeUndefined();
    await expect(swapPublishedMicrophone(null, { id: 'x' } as MediaStreamTrack, () => true)).resolves.toBeUndefined();
  });
});
