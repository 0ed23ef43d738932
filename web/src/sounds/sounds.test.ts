import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { SOUND_NAMES, type SoundTable } from '../lib/sounds';
import { SOUND_SWITCHES, SOUND_SWITCHES_OFF } from '../settings/schema';
import { useSettingsStore } from '../settings/store';
import { playEventSound } from '../lib/eventSounds';
import { onMessageNew, setMessageSoundHook } from '../messages/realmEvents';
import { DEFAULT_SOUND_VOLUME, gateVolume, type SoundSettings } from './gate';
import { createSoundPlayer, PLAY_FAILED, type AudioLike } from './player';
import { SOUND_FILES, getSoundCandidates } from './table';

describe('the sound table', () => {
  it('maps 36 events to the 18 sounds, each event switched by its own setting', () => {
    const entries = Object.values(SOUND_FILES);
    expect(entries).toHaveLength(36);
    expect(new Set(entries.map((e) => e.sound))).toEqual(new Set(SOUND_NAMES));
    expect(entries.map((e) => e.flag).sort()).toEqual([...SOUND_SWITCHES].sort());
    // the off-by-default switches belong to the "very extra" events
    const off = Object.entries(SOUND_FILES).filter(([, e]) => (SOUND_SWITCHES_OFF as readonly string[]).includes(e.flag)).map(([type]) => type);
    expect(off.sort()).toEqual(
      ['ui-button-click', 'hourly-beep', 'ambience', 'channel-created', 'category-created', 'uploading-attachment', 'typing', 'send-message', 'channel-deleted', 'category-deleted', 'deleting-message', 'editing-message'].sort(),
    );
  });

  it('answers the MP3 first, then the Ogg file; nothing for an unknown event', () => {
    const table = Object.fromEntries(SOUND_NAMES.map((n) => [n, { ogg: `/s/${n}.ogg`, mp3: `/s/${n}.mp3` }])) as SoundTable;
    expect(getSoundCandidates('dm-incoming-call', table)).toEqual(['/s/Incoming Call.mp3', '/s/Incoming Call.ogg']);
    expect(getSoundCandidates('screenshare-go-live', table)).toEqual(['/s/User Joined.mp3', '/s/User Joined.ogg']);
    expect(getSoundCandidates('send-message', { ...table, 'Push To Talk Deactivate': { ogg: '/s/only.ogg' } })).toEqual(['/s/only.ogg']);
    for (const unknown of ['', 'nope', 'toString', '__proto__']) expect(getSoundCandidates(unknown, table), unknown).toEqual([]);
    // the bundle's own files
    for (const type of Object.keys(SOUND_FILES)) expect(getSoundCandidates(type), type).toHaveLength(2);
  });
});

describe('the gate', () => {
  const base: SoundSettings & Record<string, unknown> = {
    notificationsEnabled: true,
    streamerMode: false,
    streamerModeDisableSounds: false,
    soundVolumes: {},
    soundMessageMention: true,
    soundTyping: false,
  };
  it.each([
    ['on, no stored volume', {}, 'soundMessageMention', DEFAULT_SOUND_VOLUME],
    ['its own stored volume', { soundVolumes: { soundMessageMention: 25 } }, 'soundMessageMention', 25],
    ['a stored 0 stays 0', { soundVolumes: { soundMessageMention: 0 } }, 'soundMessageMention', 0],
    ["another switch's volume is not its own", { soundVolumes: { soundTyping: 10 } }, 'soundMessageMention', DEFAULT_SOUND_VOLUME],
    ['notifications off', { notificationsEnabled: false }, 'soundMessageMention', null],
    ['streamer mode silencing sounds', { streamerMode: true, streamerModeDisableSounds: true }, 'soundMessageMention', null],
    ['streamer mode that keeps sounds', { streamerMode: true }, 'soundMessageMention', DEFAULT_SOUND_VOLUME],
    ['sound switches off while streamer mode is off', { streamerModeDisableSounds: true }, 'soundMessageMention', DEFAULT_SOUND_VOLUME],
    ['its switch off', {}, 'soundTyping', null],
    ['a name that is no switch', {}, 'soundNothing', null],
    ['an inherited name', {}, 'constructor', null],
  ])('%s', (_name, change, flag, expected) => {
    expect(gateVolume(flag, { ...base, ...change } as SoundSettings)).toBe(expected);
  });
});

function harness(failing: readonly string[] = []) {
  const listeners = new Map<string, () => void>();
  const target = {
    addEventListener: (type: string, fn: () => void) => void listeners.set(type, fn),
    removeEventListener: (type: string, fn: () => void) => {
      if (listeners.get(type) === fn) listeners.delete(type);
    },
  };
  const played: Array<{ url: string; volume: number }> = [];
  const warn = vi.fn();
  const makeAudio = (url: string): AudioLike => {
    const audio = {
      volume: 1,
      play: () => {
        if (failing.includes(url)) return Promise.reject(new Error('NotSupportedError'));
        played.push({ url, volume: audio.volume });
        return Promise.resolve();
      },
    };
    return audio;
  };
  const candidates = (type: string) => (Object.hasOwn(SOUND_FILES, type) ? [`${type}.mp3`, `${type}.ogg`] : []);
  const clock = { ms: 0 };
  const player = createSoundPlayer({ makeAudio, target, candidates, warn, debug: () => false, log: () => {}, now: () => clock.ms });
  const gesture = (type = 'pointerdown') => listeners.get(type)?.();
  return { player, played, warn, gesture, listeners, clock };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('playing a sound', () => {
  it('before any gesture keeps only the latest request and plays it once on the first press', async () => {
    const h = harness();
    h.player.play('message-mention', 60);
    h.player.play('dm-message-other', 40);
    await settle();
    expect(h.played).toEqual([]);
    expect(h.player.state()).toEqual({ unlocked: false, listenersAttached: true, queued: { type: 'dm-message-other', volume: 40 } });
    h.gesture('keydown');
    await settle();
    expect(h.played).toEqual([{ url: 'dm-message-other.mp3', volume: 0.4 }]);
    expect(h.listeners.size).toBe(0);
    // unlocked: later requests play at once, nothing is replayed by another press
    h.player.play('voice-mute', 150);
    h.gesture();
    await settle();
    expect(h.played.slice(1)).toEqual([{ url: 'voice-mute.mp3', volume: 1 }]);
  });

  it('a first sound asked for by the first press itself plays at once', async () => {
    const h = harness();
    h.gesture();
    h.player.play('voice-mute', 50);
    await settle();
    expect(h.played).toEqual([{ url: 'voice-mute.mp3', volume: 0.5 }]);
  });

  it.each([
    ['volume 0', 'voice-mute', 0],
    ['a negative volume', 'voice-mute', -5],
    ['not a number', 'voice-mute', Number.NaN],
    ['an unknown event', 'no-such-event', 80],
  ])('plays nothing for %s', async (_name, type, volume) => {
    const h = harness();
    h.player.play('typing', 50);
    h.gesture();
    await settle();
    h.played.length = 0;
    h.player.play(type, volume);
    await settle();
    expect(h.played).toEqual([]);
    expect(h.warn).not.toHaveBeenCalled();
  });

  it('moves to the next file on a failure, and warns once per event when none plays', async () => {
    const h = harness(['rtc-failed.mp3', 'voice-unmute.mp3', 'voice-unmute.ogg']);
    h.player.play('rtc-failed', 60);
    h.gesture();
    await settle();
    expect(h.played).toEqual([{ url: 'rtc-failed.ogg', volume: 0.6 }]);
    h.player.play('voice-unmute', 60);
    h.clock.ms += 1_000;
    h.player.play('voice-unmute', 60);
    await settle();
    expect(h.played).toHaveLength(1);
    expect(h.warn.mock.calls).toEqual([[PLAY_FAILED, 'voice-unmute']]);
  });

  it('a sound asked for again just after it started is heard already; another sound, or the same later, plays', async () => {
    const h = harness();
    h.gesture();
    for (const [at, type] of [[0, 'dm-message-current'], [10, 'dm-message-current'], [50, 'dm-message-other'], [99, 'dm-message-current'], [100, 'dm-message-current']] as const) {
      h.clock.ms = at;
      h.player.play(type, 60);
    }
    await settle();
    expect(h.played.map((p) => p.url)).toEqual(['dm-message-current.mp3', 'dm-message-other.mp3', 'dm-message-current.mp3']);
  });
});

describe('sounds asked for by the client', () => {
  const heard: string[] = [];
  let undo: () => void = () => {};
  beforeEach(async () => {
    heard.length = 0;
    // the feature's own choice rule, with a player that records what passed the gate
    const { soundVolumeOf } = await import('./index');
    const { setEventSoundPlayer } = await import('../lib/eventSounds');
    const play = (type: string) => {
      if (soundVolumeOf(type) === null) return false;
      heard.push(type);
      return true;
    };
    const u1 = setMessageSoundHook((choices) => void choices.some(play));
    const u2 = setEventSoundPlayer((type) => void play(type));
    undo = () => {
      u2();
      u1();
    };
    useSettingsStore.setState({ notificationsEnabled: true, streamerMode: false, soundMessageEveryone: true, soundMessageMention: true, soundMessageInServer: true, soundSendMessage: false });
  });
  afterEach(() => undo());

  it('an off-by-default event stays silent until its switch is on', () => {
    playEventSound('send-message');
    useSettingsStore.setState({ soundSendMessage: true });
    playEventSound('send-message');
    expect(heard).toEqual(['send-message']);
  });

  it('a realm message falls through to the next sound whose switch is on', async () => {
    const { useAuthStore } = await import('../auth/store');
    const { useChannelStore } = await import('../channels/store');
    useAuthStore.setState({ user: { id: 'me', username: 'me', accountType: 'local', permissions: 0 }, isAuthenticated: true });
    useChannelStore.setState({ channels: [{ id: 'c1', name: 'a', type: 'basic', category_id: null, position: 0 }, { id: 'c2', name: 'b', type: 'basic', category_id: null, position: 1 }], activeChannelId: 'c1' });
    const at = Math.floor(Date.now() / 1000);
    const message = (id: string, content: string) => ({ id, channel_id: 'c2', user_id: 'u9', username: 'x', content, message_type: 'user', created_at: at + Number(id) * 600 });
    onMessageNew(message('1', 'hi @me'));
    useSettingsStore.setState({ soundMessageMention: false });
    onMessageNew(message('2', 'hi again @me'));
    useSettingsStore.setState({ soundMessageInServer: false });
    onMessageNew(message('3', 'and again @me'));
    expect(heard).toEqual(['message-mention', 'message-in-server', 'message-in-channel']);
  });
});

describe('the address a file is played from', () => {
  it('plays web, data and blob addresses directly, and a file of the page’s own scheme from a blob of its bytes, read once', async () => {
    const { playableUrl } = await import('./player');
    const fetched: string[] = [];
    vi.stubGlobal('fetch', async (url: string) => {
      fetched.push(url);
      return { ok: true, blob: async () => new Blob(['x']) };
    });
    let made = 0;
    vi.spyOn(URL, 'createObjectURL').mockImplementation(() => `blob:made-${++made}`);
    try {
      const base = 'app://localhost/index.html';
      for (const url of ['http://h/a.mp3', 'https://h/a.mp3', 'data:audio/mpeg;base64,AA', 'blob:x']) expect(await playableUrl(url, base), url).toBe(url);
      expect(await playableUrl('/assets/a.mp3', base)).toBe('blob:made-1');
      expect(await playableUrl('/assets/a.mp3', base)).toBe('blob:made-1');
      expect(await playableUrl('app://localhost/assets/b.ogg', base)).toBe('blob:made-2');
      expect(fetched).toEqual(['/assets/a.mp3', 'app://localhost/assets/b.ogg']);
    } finally {
      vi.unstubAllGlobals();
      vi.restoreAllMocks();
    }
  });
});

describe('the elements sounds play in', () => {
  it('keeps every element: a paused one of the file plays again from the start, a busy one gets a sibling', async () => {
    const { reusableAudio } = await import('./player');
    const lists = new Map<string, HTMLAudioElement[]>();
    const made: string[] = [];
    const make = (url: string) => {
      made.push(url);
      return { paused: true, loop: false, currentTime: 0 } as unknown as HTMLAudioElement;
    };
    const first = reusableAudio('a.mp3', make, lists);
    (first as { paused: boolean }).paused = false;
    const second = reusableAudio('a.mp3', make, lists);
    expect(second).not.toBe(first);
    expect(reusableAudio('b.mp3', make, lists)).not.toBe(first);
    // the first ends (or is stopped mid-loop): it is taken again, reset
    Object.assign(first, { paused: true, loop: true, currentTime: 12 });
    (second as { paused: boolean }).paused = false;
    expect(reusableAudio('a.mp3', make, lists)).toBe(first);
    expect(first).toMatchObject({ loop: false, currentTime: 0 });
    expect(made).toEqual(['a.mp3', 'a.mp3', 'b.mp3']);
    expect(lists.get('a.mp3')).toEqual([first, second]);
  });

  it('a sound asked for faster than it ends keeps a few elements: the one furthest in starts again, a ring is never cut', async () => {
    const { reusableAudio, ELEMENTS_PER_SOUND } = await import('./player');
    const lists = new Map<string, HTMLAudioElement[]>();
    let made = 0;
    const make = () => {
      made++;
      return { paused: true, loop: false, currentTime: 0 } as unknown as HTMLAudioElement;
    };
    const playing: HTMLAudioElement[] = [];
    for (let i = 0; i < 100; i++) {
      const audio = reusableAudio('ping.mp3', make, lists);
      // every element still plays; each earlier one is further into its sound
      Object.assign(audio, { paused: false });
      for (const p of playing) (p as { currentTime: number }).currentTime += 0.01;
      if (!playing.includes(audio)) playing.push(audio);
    }
    expect(made).toBe(ELEMENTS_PER_SOUND);
    // a looping element, even the furthest in, is left alone
    const ring = playing[0];
    Object.assign(ring, { loop: true, currentTime: 99 });
    const next = reusableAudio('ping.mp3', make, lists);
    expect(next).not.toBe(ring);
    expect(next).toMatchObject({ currentTime: 0, loop: false });
    expect(ring).toMatchObject({ loop: true, currentTime: 99 });
  });
});
