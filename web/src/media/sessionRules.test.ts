import { describe, expect, it } from 'vitest';
import { classifySource, isCallAvailable, isContextAvailable, readCapability, readMediaToken, screenShareTarget, statusLabelOf, type ConnectionState } from './sessionRules';

const cap = (fields: Record<string, unknown>) => readCapability({ contexts: ['voice', 'theater'], ...fields });

describe('media session rules', () => {
  it.each<[string, ConnectionState, Record<string, unknown> | null, string]>([
    ['no capability: the connection decides', 'connected', null, 'Connected'],
    ['connecting', 'connecting', { enabled: true }, 'Connecting'],
    ['reconnecting', 'reconnecting', { enabled: true }, 'Reconnecting'],
    ['signal reconnecting reads as reconnecting', 'signalReconnecting', { enabled: true }, 'Reconnecting'],
    ['disconnected', 'disconnected', { enabled: true }, 'Disconnected'],
    ['off without fallback, even while connected', 'connected', { enabled: false }, 'No media server'],
    ['off with a fallback context', 'connected', { enabled: false, liveKitFallbackContexts: ['voice'] }, 'Connected'],
  ])('status label: %s', (_why, state, fields, label) => {
    expect(statusLabelOf(state, fields ? cap(fields) : null)).toBe(label);
  });

  it.each<[string, Record<string, unknown> | null, string, boolean, boolean]>([
    // why, capability, context or call type, available for voice/theater, available for calls
    ['unknown capability', null, 'voice', false, false],
    ['enabled, offered', { enabled: true }, 'voice', true, true],
    ['enabled, not offered', { enabled: true }, 'dm', false, false],
    ['off, fallback for the context', { enabled: false, liveKitFallbackContexts: ['voice'] }, 'voice', true, false],
    ['off, fallback for another context', { enabled: false, liveKitFallbackContexts: ['theater'] }, 'voice', false, false],
    ['fallback listed but context not offered', { enabled: false, contexts: [], liveKitFallbackContexts: ['voice'] }, 'voice', false, false],
    ['enabled as a non-boolean reads off', { enabled: 'yes' }, 'voice', false, false],
  ])('availability: %s', (_why, fields, context, realm, call) => {
    const c = fields ? cap(fields) : null;
    expect(isContextAvailable(c, context as 'voice')).toBe(realm);
    expect(isCallAvailable(c, context)).toBe(call);
  });

  it('reads token replies: anything without ok, a token or an address is none', () => {
    const good = { ok: true, token: 'jwt', url: 'ws://127.0.0.1:7880', roomName: 'voice:c1', identity: '2', privacy: { label: 'E2E' } };
    expect(readMediaToken(good)).toMatchObject({ token: 'jwt', identity: '2', privacy: { label: 'E2E' } });
    for (const bad of [null, 'jwt', { ...good, ok: 'true' }, { ...good, token: '' }, { ...good, url: undefined }]) expect(readMediaToken(bad)).toBeNull();
    expect(readCapability(['voice'])).toBeNull();
  });

  it('classifies ingress tracks and reads the screen-share target', () => {
    expect(classifySource('camera', 'video', true)).toBe('screen_share');
    expect(classifySource('microphone', 'audio', true)).toBe('screen_share_audio');
    expect(classifySource('screen_share', 'video', false)).toBe('screen_share');
    expect(classifySource('whatever', 'audio', false)).toBe('unknown');
    expect(screenShareTarget('vantoria:screen-share-video:720p30', null)).toEqual({ height: 720, fps: 30 });
    expect(screenShareTarget('other', { screenShareVideoTarget: { height: 1080, fps: 60 } })).toEqual({ height: 1080, fps: 60 });
    expect(screenShareTarget('other', { screenShareVideoTarget: { height: 'x', fps: 60 } })).toBeNull();
  });
});
