import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// A realm socket that records what is emitted and answers "voice:join" as the test says.
const fake = vi.hoisted(() => {
  const emitted: Array<[string, unknown]> = [];
  let answer: ((payload: unknown, ack: (reply: unknown) => void) => void) | null = null;
  const socket = {
    connected: true,
    emit: (event: string, payload: unknown, ack?: (reply: unknown) => void) => {
      emitted.push([event, payload]);
      if (event === 'voice:join' && ack) answer?.(payload, ack);
    },
    on: () => {},
    off: () => {},
  };
  return { emitted, socket, setAnswer: (fn: typeof answer) => (answer = fn) };
});

vi.mock('../realtime/socketRegistry', () => ({
  getSocket: () => fake.socket,
  emitWithAck: async () => null,
  socketRegistry: { get: () => fake.socket, urls: () => [] },
}));

// the capture: a stream whose one track records being stopped
const capture = vi.hoisted(() => {
  const tracks: Array<{ enabled: boolean; stopped: boolean }> = [];
  const make = () => {
    const track = { enabled: true, stopped: false, kind: 'audio', stop() {
      track.stopped = true;
    } };
    tracks.push(track);
    return { getTracks: () => [track], getAudioTracks: () => [track] } as unknown as MediaStream;
  };
  return { tracks, make };
});
vi.mock('../audio/pipeline', () => ({
  captureMicrophone: async () => capture.make(),
  rebuildMicrophonePipeline: async (_prev: unknown, stream: MediaStream) => ({ pipeline: null, processedTrack: stream.getAudioTracks()[0] }),
}));
vi.mock('../realms/port', () => ({ realmInView: () => 'http://realm.test' }));

const { canTransmit, holdsCapture, useVoiceStore, voiceHooks, JOIN_TIMEOUT_MS } = await import('./store');
const { useSettingsStore } = await import('../settings/store');
const { useUIStore } = await import('../layout/store');
const { resetMicSwitches } = await import('../media/switches');

const initial = useVoiceStore.getState();
const sounds: string[] = [];

beforeEach(() => {
  useVoiceStore.setState(initial, true);
  useSettingsStore.setState({ voiceMuted: false, voiceDeafened: false, voiceInputMode: 'voice_activity', notificationsEnabled: true, streamerMode: false });
  resetMicSwitches('voice');
  fake.emitted.length = 0;
  capture.tracks.length = 0;
  sounds.length = 0;
  voiceHooks.install({ playSound: (name) => sounds.push(name) });
});
afterEach(() => {
  voiceHooks.reset();
  vi.useRealTimers();
});

const inChannel = () => {
  useVoiceStore.setState({ pendingChannelId: 'v1', voiceServerUrl: 'http://realm.test' });
  useVoiceStore.getState().handleUsers({ channelId: 'v1', users: [{ id: '7', username: 'me' }, { id: '8', username: 'bob' }], you: '7', startedAt: 100 });
};

describe('voice store', () => {
  it.each<[string, { selfMuted: boolean; selfDeafened: boolean; activeChannelId: string | null; pendingChannelId: string | null; pushToTalkPressed: boolean }, string, boolean]>([
    ['muted', { selfMuted: true, selfDeafened: false, activeChannelId: 'v', pendingChannelId: null, pushToTalkPressed: true }, 'voice_activity', false],
    ['deafened', { selfMuted: false, selfDeafened: true, activeChannelId: 'v', pendingChannelId: null, pushToTalkPressed: true }, 'voice_activity', false],
    ['voice activity in a channel', { selfMuted: false, selfDeafened: false, activeChannelId: 'v', pendingChannelId: null, pushToTalkPressed: false }, 'voice_activity', true],
    ['push-to-talk, key up', { selfMuted: false, selfDeafened: false, activeChannelId: 'v', pendingChannelId: null, pushToTalkPressed: false }, 'push_to_talk', false],
    ['push-to-talk, key held', { selfMuted: false, selfDeafened: false, activeChannelId: null, pendingChannelId: 'v', pushToTalkPressed: true }, 'push_to_talk', true],
    ['push-to-talk outside any channel', { selfMuted: false, selfDeafened: false, activeChannelId: null, pendingChannelId: null, pushToTalkPressed: false }, 'push_to_talk', true],
  ])('transmit rule: %s', (_why, s, mode, on) => {
    expect(canTransmit(s, mode)).toBe(on);
  });

  it('deafen remembers the mute flag and undeafen restores it; mute is locked while deafened', () => {
    const s = () => useVoiceStore.getState();
    s().toggleDeafen();
    expect([s().selfDeafened, s().selfMuted, s().mutedBeforeDeafen]).toEqual([true, true, false]);
    s().toggleMute();
    expect(s().selfMuted).toBe(true);
    s().toggleDeafen();
    expect([s().selfDeafened, s().selfMuted]).toEqual([false, false]);
    s().toggleMute();
    s().toggleDeafen();
    s().toggleDeafen();
    expect([s().selfDeafened, s().selfMuted]).toEqual([false, true]);
    expect(useSettingsStore.getState()).toMatchObject({ voiceMuted: true, voiceDeafened: false });
    expect(sounds).toEqual(['voice-deafen', 'voice-undeafen', 'voice-mute', 'voice-deafen', 'voice-undeafen']);
  });

  it('the echo of an own mute plays nothing; a moderator mute plays the sound', () => {
    inChannel();
    const s = () => useVoiceStore.getState();
    s().toggleMute();
    expect(fake.emitted.at(-1)).toEqual(['voice:state', { channelId: 'v1', muted: true, deafened: false }]);
    s().handleUserState({ channelId: 'v1', userId: '7', muted: true, deafened: false });
    expect(sounds).toEqual(['voice-mute']);
    s().toggleMute();
    s().handleUserState({ channelId: 'v1', userId: '7', muted: false, deafened: false });
    s().handleUserState({ channelId: 'v1', userId: '7', muted: true, deafened: false });
    expect(sounds).toEqual(['voice-mute', 'voice-unmute', 'voice-mute']);
    expect(s().selfMuted).toBe(true);
  });

  it('sounds respect notifications and streamer mode', () => {
    useSettingsStore.setState({ streamerMode: true, streamerModeDisableSounds: true });
    useVoiceStore.getState().toggleMute();
    useSettingsStore.setState({ streamerMode: false, notificationsEnabled: false });
    useVoiceStore.getState().toggleMute();
    expect(sounds).toEqual([]);
  });

  it('room counts, start times and live lists follow the realm', () => {
    const s = () => useVoiceStore.getState();
    s().handleRoomsSnapshot([{ channelId: 'a', count: 2, startedAt: 50, users: [{ id: '1' }, { id: '2' }], liveUserIds: ['2'] }, { channelId: 'b', count: -3 }, 'junk']);
    expect(s().voiceCounts).toEqual({ a: 2, b: 0 });
    expect(s().voiceRoomStartedAt).toEqual({ a: 50_000 });
    expect(s().liveUserIdsByChannel).toEqual({ a: ['2'] });
    s().handleUserLeft({ channelId: 'a', userId: '2' });
    expect([s().voiceCounts.a, s().voiceRoomUsers.a.map((u) => u.id), s().liveUserIdsByChannel.a]).toEqual([1, ['1'], []]);
    s().handleRoomCount({ channelId: 'a', count: 0, startedAt: 50 });
    expect(s().voiceRoomStartedAt).toEqual({});
    inChannel();
    s().handleUserJoined({ channelId: 'v1', user: { id: '9', username: 'eve' } });
    s().handleUserJoined({ channelId: 'v1', user: { id: '9', username: 'eve' } });
    expect([s().voiceCounts.v1, Object.keys(s().users)]).toEqual([3, ['7', '8', '9']]);
    // a roster for another channel than the active one is not taken
    s().handleUsers({ channelId: 'other', users: [{ id: '1' }], you: '1' });
    expect(s().activeChannelId).toBe('v1');
  });

  it('a refused join frees the channel for a retry and lets go of the microphone', async () => {
    fake.setAnswer((_p, ack) => ack({ ok: false, error: ' MISSING permission: CONNECT_TO_VOICE ', channelId: 'v1' }));
    await useVoiceStore.getState().joinVoice('v1');
    expect(useVoiceStore.getState()).toMatchObject({ pendingChannelId: null, connecting: false, error: 'You do not have permission to connect to this voice channel.' });
    expect(useUIStore.getState().activeModal).toBe('voicePermissionDenied');
    expect([holdsCapture(), capture.tracks[0].stopped]).toEqual([false, true]);
    await useVoiceStore.getState().joinVoice('v1');
    expect(fake.emitted.filter(([e]) => e === 'voice:join')).toHaveLength(2);
  });

  it('an unanswered join gives up after 12 s: leaves the realm room, frees the microphone', async () => {
    vi.useFakeTimers();
    fake.setAnswer(() => {});
    const join = useVoiceStore.getState().joinVoice('v1', { allowNoMicrophone: false });
    await vi.advanceTimersByTimeAsync(JOIN_TIMEOUT_MS + 1);
    await join;
    expect(useVoiceStore.getState()).toMatchObject({ pendingChannelId: null, activeChannelId: null, connecting: false, localStream: null, error: 'Failed to join voice. Please try again.' });
    expect(fake.emitted.map(([e]) => e)).toEqual(['voice:join', 'voice:leave']);
    expect(capture.tracks[0].stopped).toBe(true);
  });

  it('a join without a microphone goes muted with its notice; a forced disconnect shows the default text', async () => {
    fake.setAnswer((_p, ack) => ack({ ok: false, error: 'Channel full' }));
    await useVoiceStore.getState().joinVoice('v1', { allowNoMicrophone: true });
    expect(fake.emitted[0]).toEqual(['voice:join', { channelId: 'v1', muted: true, deafened: false }]);
    expect(useVoiceStore.getState().error).toBe('Channel full');
    expect(capture.tracks).toHaveLength(0);
    inChannel();
    useVoiceStore.getState().handleForceDisconnect({ channelId: 'v1', reason: 'replaced' });
    expect(useVoiceStore.getState()).toMatchObject({
      activeChannelId: null,
      voiceCounts: {},
      notice: 'Meow! You were disconnected because you connected on a different zib client!',
      lastEvent: 'voice:force-disconnect v1 replaced',
    });
  });
});

describe('overlay people', () => {
  it('lists the joined channel with who speaks, and nobody after leaving', async () => {
    const { feedOverlay } = await import('./overlay');
    const { useOverlayPeopleStore } = await import('../desktop/overlayPeople');
    const stop = feedOverlay();
    expect(useOverlayPeopleStore.getState().voice).toBeNull();
    inChannel();
    useVoiceStore.getState().setSpeaking('8', true);
    expect(useOverlayPeopleStore.getState().voice).toMatchObject({
      realmUrl: 'http://realm.test',
      users: [
        { id: '7', speaking: false },
        { id: '8', username: 'bob', speaking: true },
      ],
    });
    useVoiceStore.getState().cleanup();
    expect(useOverlayPeopleStore.getState().voice).toBeNull();
    stop();
  });
});

describe('central listen volumes', () => {
  it('one PUT 400 ms after the last change, with the normalised map; one GET per user however often it is asked', async () => {
    const { authApi } = await import('../api');
    const { useAuthStore } = await import('../auth/store');
    const put = vi.spyOn(authApi, 'put').mockResolvedValue({ data: { ok: true } });
    const get = vi.spyOn(authApi, 'get').mockResolvedValue({ data: { volumes: { ' 8 ': 210.4, x: 'loud', '9': 50 } } });
    const auth = useAuthStore.getState();
    try {
      useAuthStore.setState({ user: { id: 'c-1', username: 'me', accountType: 'central' } as never, isAuthenticated: true });
      vi.useFakeTimers();
      const s = () => useVoiceStore.getState();
      s().setPeerVolume('8', 150);
      await vi.advanceTimersByTimeAsync(300);
      s().setPeerVolume('8', 149.6);
      s().setPeerVolume('9', 80);
      s().setPeerVolume('9', 50);
      await vi.advanceTimersByTimeAsync(399);
      expect(put).not.toHaveBeenCalled();
      await vi.advanceTimersByTimeAsync(1);
      expect(put.mock.calls).toEqual([['/api/profile/voice-user-volumes', { volumes: { '8': 150 } }]]);

      await Promise.all([s().loadCentralPeerVolumes(), s().loadCentralPeerVolumes()]);
      await s().loadCentralPeerVolumes();
      expect(get).toHaveBeenCalledTimes(1);
      expect(s().peerVolumeByUser).toEqual({ '8': 210 });
      expect(useSettingsStore.getState().voiceUserVolumes).toEqual({ '8': 210 });
    } finally {
      useAuthStore.setState(auth, true);
      put.mockRestore();
      get.mockRestore();
    }
  });
});
