import { describe, expect, it } from 'vitest';
import {
  autoAdvanceProgress,
  canControlPlayback,
  canManageTheaterQueue,
  durationWorthReporting,
  expectedPositionMs,
  formatBytes,
  formatClock,
  nativeSyncAction,
  nextPlaybackState,
  pingQuality,
  resolveTheaterSource,
  uploadPercent,
  youtubeSyncCalls,
  type TheaterPlaybackState,
} from './sync';

const NOW = 1_000_000;

const state = (over: Partial<TheaterPlaybackState> = {}): TheaterPlaybackState => ({
  channel_id: 't',
  current_item_id: 'i1',
  position_ms: 0,
  duration_ms: 0,
  playing: false,
  updated_at: NOW,
  host_user_id: null,
  videoUrl: '/uploads/a.webm',
  pendingAutoAdvance: null,
  ...over,
});

describe('expectedPositionMs', () => {
  it.each([
    ['no state', null, NOW, true, 0],
    ['paused holds its position', state({ position_ms: 5000, updated_at: NOW - 9000 }), NOW, true, 5000],
    ['paused past the duration is capped', state({ position_ms: 90_000, duration_ms: 60_000 }), NOW, true, 60_000],
    ['playing moves with the clock', state({ playing: true, position_ms: 1000, updated_at: NOW - 2500 }), NOW, true, 3500],
    ['playing, a stamp ahead of now does not go back', state({ playing: true, position_ms: 1000, updated_at: NOW + 2000 }), NOW, true, 1000],
    ['playing past the end is capped', state({ playing: true, position_ms: 59_000, duration_ms: 60_000, updated_at: NOW - 5000 }), NOW, true, 60_000],
    ['uncapped runs past the end', state({ playing: true, position_ms: 59_000, duration_ms: 60_000, updated_at: NOW - 5000 }), NOW, false, 64_000],
    ['unknown duration never caps', state({ playing: true, position_ms: 59_000, updated_at: NOW - 5000 }), NOW, true, 64_000],
  ])('%s', (_name, s, now, cap, expected) => {
    expect(expectedPositionMs(s, now, { cap })).toBe(expected);
  });
});

describe('nextPlaybackState', () => {
  const after = (prev: TheaterPlaybackState | null, payload: Record<string, unknown>, now = NOW) => nextPlaybackState(prev, payload, 't', now);

  it('takes a stamp from the future as now while playing', () => {
    const s = after(null, { currentItemId: 'i1', positionMs: 10_000, playing: true, updatedAt: NOW + 2000 });
    expect(expectedPositionMs(s, NOW)).toBe(10_000);
    expect(expectedPositionMs(s, NOW + 1000)).toBe(11_000);
  });

  it('carries on from where the video is for a playing update within 250 ms', () => {
    const first = after(null, { currentItemId: 'i1', positionMs: 10_000, playing: true, updatedAt: NOW, videoUrl: '/v' });
    const second = after(first, { currentItemId: 'i1', positionMs: 10_050, playing: true, updatedAt: NOW + 100, videoUrl: '/v' }, NOW + 100);
    expect(expectedPositionMs(second, NOW + 100)).toBe(10_100);
    expect(expectedPositionMs(second, NOW + 200)).toBe(10_200);
  });

  it.each([
    ['a restart after minutes of play goes back to 0', { positionMs: 0 }, 0],
    ['another item starts where it says', { currentItemId: 'i2', positionMs: 100 }, 100],
    ['another source starts where it says', { videoUrl: '/other', positionMs: 299_900 }, 299_900],
  ])('%s', (_name, change, expected) => {
    const first = after(null, { currentItemId: 'i1', positionMs: 0, playing: true, updatedAt: NOW - 300_000, videoUrl: '/v' }, NOW - 300_000);
    const next = after(first, { currentItemId: 'i1', playing: true, updatedAt: NOW, videoUrl: '/v', ...change });
    expect(expectedPositionMs(next, NOW)).toBe(expected);
  });

  it('reads either spelling and keeps what a payload leaves out', () => {
    const prev = state({ position_ms: 4000, duration_ms: 9000, host_user_id: 'h', videoUrl: '/v' });
    const s = after(prev, { current_item_id: 7, position_ms: 1234 });
    expect(s).toMatchObject({ current_item_id: '7', position_ms: 1234, duration_ms: 9000, host_user_id: 'h', videoUrl: '/v', playing: false });
    expect(after(prev, { videoUrl: null }).videoUrl).toBeNull();
    expect(after(prev, { hostUserId: 'x' }).host_user_id).toBe('x');
  });

  it('keeps a paused stamp as it came (paused positions do not move)', () => {
    const s = after(null, { positionMs: 500, playing: false, updatedAt: NOW + 5000 });
    expect(s.updated_at).toBe(NOW + 5000);
    expect(expectedPositionMs(s, NOW)).toBe(500);
  });
});

describe('resolveTheaterSource', () => {
  const realm = 'http://realm.test:4200';
  it.each([
    ['absolute link as it is', 'https://cdn.example/v.webm', { mode: 'native', url: 'https://cdn.example/v.webm' }],
    ['absolute link in capitals', 'HTTP://cdn.example/v.webm', { mode: 'native', url: 'HTTP://cdn.example/v.webm' }],
    ['youtube id', 'youtube:abc123', { mode: 'youtube', id: 'abc123' }],
    ['realm path with the token', '/uploads/t/v.webm', { mode: 'native', url: 'http://realm.test:4200/uploads/t/v.webm?token=a%2Bb+c' }],
    ['realm path keeping its query', '/uploads/v.webm?v=2', { mode: 'native', url: 'http://realm.test:4200/uploads/v.webm?v=2&token=a%2Bb+c' }],
    ['protocol-relative to another host is refused', '//evil.test/v.webm', null],
    ['a one-slash scheme stays a path of the realm', 'http:/evil.test/x', { mode: 'native', url: 'http://realm.test:4200/evil.test/x?token=a%2Bb+c' }],
    ['no source', null, null],
    ['empty youtube id', 'youtube:', null],
  ])('%s', (_name, videoUrl, expected) => {
    expect(resolveTheaterSource(videoUrl, realm, 'a+b c')).toEqual(expected);
  });

  it('never hands the token to another origin', () => {
    for (const path of ['//evil.test/x', '\\\\evil.test/x', '/\\evil.test/x']) {
      const r = resolveTheaterSource(path, realm, 'secret');
      expect(r === null || (r.mode === 'native' && new URL(r.url).origin === realm)).toBe(true);
    }
  });
});

describe('controller rules', () => {
  const MANAGE_CHANNELS = 2 ** 40;
  const PLAY_IN_THEATER = 2 ** 47;
  it.each([
    ['host', { selfUserId: 'u', hostUserId: 'u', permissions: 0 }, true, true],
    ['realm Manage Channels', { selfUserId: 'u', hostUserId: 'h', permissions: MANAGE_CHANNELS }, true, true],
    ['Play in Theater in the channel only (bit 47)', { selfUserId: 'u', hostUserId: 'h', permissions: 0, channelPermissions: PLAY_IN_THEATER }, false, true],
    ['Play in Theater realm-wide, channel says nothing', { selfUserId: 'u', hostUserId: 'h', permissions: PLAY_IN_THEATER }, false, true],
    ['channel takes Play in Theater away', { selfUserId: 'u', hostUserId: 'h', permissions: PLAY_IN_THEATER, channelPermissions: 1 }, false, false],
    ['plain member', { selfUserId: 'u', hostUserId: 'h', permissions: 1 }, false, false],
    ['no host and no id is not a host', { selfUserId: null, hostUserId: null, permissions: 0 }, false, false],
  ])('%s', (_name, input, control, manage) => {
    expect(canControlPlayback(input)).toBe(control);
    expect(canManageTheaterQueue(input)).toBe(manage);
  });
});

describe('player sync decisions', () => {
  const el = (currentTime: number, paused = false, ended = false) => ({ currentTime, paused, ended });
  it.each([
    ['playing 1.5 s off is left alone', state({ playing: true, position_ms: 10_000 }), el(8.5), null],
    ['playing 2.5 s off seeks', state({ playing: true, position_ms: 10_000 }), el(7.5), 10],
    ['paused 0.8 s off seeks (a small paused seek reaches everyone)', state({ position_ms: 10_000 }), el(9.2, true), 10],
    ['paused 0.5 s off is left alone', state({ position_ms: 10_000 }), el(9.5, true), null],
  ])('native: %s', (_name, s, view, seek) => {
    expect(nativeSyncAction(s, view, NOW, false).seekTo).toBe(seek);
  });

  it('native plays and pauses with the state, and waits out an auto-advance', () => {
    expect(nativeSyncAction(state({ playing: true }), el(0, true), NOW, false)).toEqual({ seekTo: null, play: true, pause: false });
    expect(nativeSyncAction(state({ playing: true }), el(0, true, true), NOW, false).play).toBe(false);
    // the next item plays the same file from its start: the ended element is moved back and played
    expect(nativeSyncAction(state({ playing: true, current_item_id: 'i2' }), el(120, true, true), NOW, false)).toEqual({ seekTo: 0, play: true, pause: false });
    expect(nativeSyncAction(state({ playing: false }), el(0, false), NOW, false)).toEqual({ seekTo: null, play: false, pause: true });
    const advancing = state({ playing: true, pendingAutoAdvance: { startedAt: NOW, endsAt: NOW + 5000, nextTitle: null, nextAddedByUsername: null } });
    expect(nativeSyncAction(advancing, el(30, true), NOW, false)).toEqual({ seekTo: null, play: false, pause: false });
  });

  const yt = (currentTime: number, playerState = 1, videoId = 'abc') => ({ currentTime, playerState, videoId });
  it.each([
    ['loads a new video where it should be', state({ playing: true, position_ms: 4000 }), null, yt(0, -1, ''), [{ call: 'loadVideoById', id: 'abc', at: 4 }]],
    ['cues a paused new video', state({ position_ms: 4000 }), null, yt(0, -1, ''), [{ call: 'cueVideoById', id: 'abc', at: 4 }]],
    ['playing 1.5 s off: nothing', state({ playing: true, position_ms: 10_000 }), 'abc', yt(8.5), []],
    ['playing 2.5 s off seeks', state({ playing: true, position_ms: 10_000 }), 'abc', yt(7.5), [{ call: 'seekTo', at: 10 }]],
    ['paused 0.8 s off seeks and pauses', state({ position_ms: 10_000 }), 'abc', yt(9.2, 2), [{ call: 'seekTo', at: 10 }, { call: 'pauseVideo' }]],
    ['paused at 0 with the player at 0.2 s cues 0 again', state({ position_ms: 0 }), 'abc', yt(0.2, 2), [{ call: 'pauseVideo' }, { call: 'cueVideoById', id: 'abc', at: 0 }]],
    ['a stopped player is played', state({ playing: true, position_ms: 10_000 }), 'abc', yt(10, 2), [{ call: 'playVideo' }]],
    ['a stale end pauses instead of restarting', state({ playing: true, position_ms: 60_000, duration_ms: 60_000, updated_at: NOW - 1000 }), 'abc', yt(60, 1), [{ call: 'pauseVideo' }]],
  ])('youtube: %s', (_name, s, last, view, calls) => {
    expect(youtubeSyncCalls(s, 'abc', last, view, NOW, false)).toEqual(calls);
  });

  it.each([
    [120_000, null, true],
    [120_400, 120_000, false],
    [120_600, 120_000, true],
    [0, null, false],
  ])('duration %i after %s is reported: %s', (ms, last, sent) => {
    expect(durationWorthReporting(ms, last)).toBe(sent);
  });
});

describe('numbers and texts', () => {
  it.each([
    [0, '0:00'],
    [65, '1:05'],
    [3599.9, '59:59'],
    [3600, '1:00:00'],
    [7384, '2:03:04'],
    [-3, '0:00'],
  ])('clock %d → %s', (s, text) => expect(formatClock(s)).toBe(text));

  it.each([
    [0, '0 B'],
    [-1, '0 B'],
    [512, '512 B'],
    [1536, '1.5 KB'],
    [500 * 1024 * 1024, '500 MB'],
    [3 * 1024 ** 3, '3 GB'],
    [5000 * 1024 ** 3, '5000 GB'],
  ])('size %d → %s', (n, text) => expect(formatBytes(n)).toBe(text));

  it.each([
    [0, 100, 100, 0],
    [50, 100, 100, 50],
    [100, 100, 100, 99],
    [999, undefined, 1000, 99],
    [10, 0, 40, 25],
  ])('upload %d of %s (file %d) shows %d %%', (loaded, total, size, pct) => expect(uploadPercent(loaded, total, size)).toBe(pct));

  it.each([
    [null, 'unknown'],
    [124, 'good'],
    [125, 'ok'],
    [150, 'ok'],
    [220, 'bad'],
  ])('ping %s is %s', (ms, q) => expect(pingQuality(ms)).toBe(q));

  it('holds the auto-advance countdown to 0 s and 100 %', () => {
    const p = { startedAt: NOW - 10_000, endsAt: NOW - 2000, nextTitle: null, nextAddedByUsername: null };
    expect(autoAdvanceProgress(p, NOW)).toEqual({ secondsLeft: 0, fraction: 1 });
    expect(autoAdvanceProgress({ ...p, endsAt: NOW + 1500 }, NOW)).toEqual({ secondsLeft: 2, fraction: 10_000 / 11_500 });
  });
});
