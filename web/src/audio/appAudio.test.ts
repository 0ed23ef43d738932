import { afterEach, describe, expect, it, vi } from 'vitest';
import { captureAppAudio } from './appAudio';

// A page API whose native helper answers as scripted.
function fakeDesktop(script: { reply: unknown; beforeReply?: (emit: Emitters) => void }) {
  const listeners: Record<string, Array<(p: unknown) => void>> = {};
  const on = (name: string) => (fn: (p: unknown) => void) => {
    (listeners[name] ??= []).push(fn);
    return () => (listeners[name] = listeners[name].filter((f) => f !== fn));
  };
  const emit = (name: string, payload: unknown) => [...(listeners[name] ?? [])].forEach((fn) => fn(payload));
  const emitters: Emitters = { status: (p) => emit('status', p), stopped: (p) => emit('stopped', p) };
  const stopAppAudioCapture = vi.fn(async () => ({ ok: true }));
  (globalThis as { electron?: unknown }).electron = {
    startAppAudioCapture: vi.fn(async () => {
      script.beforeReply?.(emitters);
      return script.reply;
    }),
    stopAppAudioCapture,
    onAppAudioCaptureData: on('data'),
    onAppAudioCaptureStatus: on('status'),
    onAppAudioCaptureStopped: on('stopped'),
  };
  return { stopAppAudioCapture, listeners, emitters };
}
type Emitters = { status: (p: unknown) => void; stopped: (p: unknown) => void };

afterEach(() => {
  delete (globalThis as { electron?: unknown }).electron;
  vi.unstubAllGlobals();
});

describe('captureAppAudio', () => {
  it('answers "unavailable" without the native capture members (this shell, a browser)', async () => {
    expect(await captureAppAudio('window:1')).toEqual({ ok: false, reason: 'unavailable', message: 'Native app audio capture is unavailable.' });
    (globalThis as { electron?: unknown }).electron = { startAppAudioCapture: async () => ({ ok: true }) };
    expect((await captureAppAudio('window:1')).ok).toBe(false);
  });

  it('passes a refused start on unchanged and stops listening', async () => {
    const { listeners, stopAppAudioCapture } = fakeDesktop({ reply: { ok: false, reason: 'unsupported', message: 'Windows only' } });
    expect(await captureAppAudio('window:1')).toEqual({ ok: false, reason: 'unsupported', message: 'Windows only' });
    expect(listeners.status).toHaveLength(0);
    expect(stopAppAudioCapture).not.toHaveBeenCalled();
  });

  it.each<[string, (e: Emitters) => void, string]>([
    ['an error status', (e) => e.status({ captureId: 'c1', message: '  ERROR: device busy ' }), 'App audio capture failed: ERROR: device busy'],
    ['a stop with its error', (e) => e.stopped({ captureId: 'c1', code: 1, error: 'helper crashed' }), 'App audio capture failed: helper crashed'],
    ['a stop without an error', (e) => e.stopped({ captureId: 'c1', code: 3 }), 'App audio capture failed: helper stopped before capture initialized (code=3, signal=null)'],
  ])('fails as "native-helper" on %s, and stops the capture', async (_name, fail, message) => {
    const { stopAppAudioCapture, emitters } = fakeDesktop({ reply: { ok: true, captureId: 'c1' } });
    const pending = captureAppAudio('window:1');
    for (let i = 0; i < 5; i += 1) await Promise.resolve();
    fail(emitters);
    expect(await pending).toEqual({ ok: false, reason: 'native-helper', message });
    expect(stopAppAudioCapture).toHaveBeenCalledWith('c1');
  });

  it('answers "audio-context" once started when Web Audio is missing', async () => {
    vi.stubGlobal('AudioContext', undefined);
    const { stopAppAudioCapture } = fakeDesktop({ reply: { ok: true, captureId: 'c2' }, beforeReply: (e) => e.status({ captureId: 'c2', message: 'capture started' }) });
    expect(await captureAppAudio('window:2')).toEqual({ ok: false, reason: 'audio-context', message: 'Web Audio is unavailable.' });
    expect(stopAppAudioCapture).toHaveBeenCalledWith('c2');
  });
});

