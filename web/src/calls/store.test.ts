import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// The call store against a fake call socket, a fake media session and a fake
// microphone: the signalling rules, the ends and rejoins, and the own controls.

const media = vi.hoisted(() => ({
  joinCall: vi.fn<(options: unknown) => Promise<boolean>>(async () => true),
  leave: vi.fn(),
  setMicrophoneMuted: vi.fn(async () => {}),
  setDeafened: vi.fn(),
  startCamera: vi.fn(async () => {}),
  stopCamera: vi.fn(async () => {}),
  startScreenShare: vi.fn(async () => {}),
  stopScreenShare: vi.fn(async () => {}),
}));
const sounds = vi.hoisted(() => [] as string[]);

vi.mock('../voice/store', () => ({
  playVoiceSound: (name: string) => {
    sounds.push(name);
    return true;
  },
}));
vi.mock('../media/load', () => ({
  loadMediaSession: async () => ({ useMediaCoreStore: { getState: () => media, setState: () => {} } }),
  loadedMediaSession: () => null,
}));
vi.mock('../audio/pipeline', () => ({
  captureMicrophone: async () => {
    const track = { kind: 'audio', enabled: true, stop: vi.fn() };
    return { getTracks: () => [track], getAudioTracks: () => [track], getVideoTracks: () => [] };
  },
  buildMicrophonePipeline: async () => null,
}));

import { useAuthStore } from '../auth/store';
import { useDirectChatStore } from '../dms/store';
import { useSettingsStore } from '../settings/store';
import { callTransmits, resetCallsForTests, setCallSocket, useCallStore } from './store';
import { createCallRecovery } from './recovery';

const emitted: Array<[string, unknown]> = [];
const socket = { connected: true, emit: (event: string, payload: unknown) => void emitted.push([event, payload]) };
const alerts: string[] = [];
const store = () => useCallStore.getState();
const flush = () => new Promise((r) => setTimeout(r, 0));

const incoming = (callId = 'call-1', extra: Record<string, unknown> = {}) => ({
  callId,
  conversationId: 'dm-1',
  callerId: 'u-bob',
  callerName: 'Bob',
  callerAvatar: null,
  mediaType: 'audio',
  privacyMode: false,
  ...extra,
});

async function activeCall(callId = 'call-1') {
  store().handleIncomingCall(incoming(callId));
  await store().answerCall(callId, true);
  emitted.length = 0;
}

beforeEach(() => {
  resetCallsForTests();
  setCallSocket(socket as never);
  emitted.length = 0;
  sounds.length = 0;
  alerts.length = 0;
  Object.values(media).forEach((fn) => fn.mockClear());
  media.joinCall.mockImplementation(async () => true);
  vi.stubGlobal('window', { alert: (text: string) => alerts.push(text) });
  useAuthStore.setState({ user: { id: 'u-me', username: 'me', accountType: 'central' } as never });
  useSettingsStore.setState({ voiceInputMode: 'voice_activity' });
  useDirectChatStore.setState({ conversations: [{ id: 'dm-1', otherUserId: 'u-bob', otherUsername: 'bob', otherDisplayName: 'Bob', unreadCount: 0 } as never] });
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('callee', () => {
  it('an incoming call during a group call is refused at once and never kept', async () => {
    useCallStore.setState({ activeGroupCall: { callId: 'g-call', groupChatId: 'g', groupName: 'G', groupAvatar: null, mediaType: 'audio', status: 'active', startedAt: 0, isInitiator: false, participants: [] } });
    store().handleIncomingCall(incoming());
    expect(emitted).toEqual([['call:answer', { callId: 'call-1', accept: false }]]);
    expect(store().incomingDMCalls).toEqual({});
  });

  it('an unanswered call is declined after 30 s, an answered one is not', async () => {
    vi.useFakeTimers();
    store().handleIncomingCall(incoming('call-1'));
    store().handleIncomingCall(incoming('call-2'));
    await store().answerCall('call-2', false);
    emitted.length = 0;
    vi.advanceTimersByTime(29_999);
    expect(emitted).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(emitted).toEqual([['call:answer', { callId: 'call-1', accept: false }]]);
    expect(store().incomingDMCalls).toEqual({});
  });

  it('accepting answers, makes the call active with the caller as the other side and joins its media as "dm"', async () => {
    store().handleIncomingCall(incoming());
    await store().answerCall('call-1', true);
    expect(emitted[0]).toEqual(['call:answer', { callId: 'call-1', accept: true }]);
    expect(emitted[1]).toEqual(['call:state:update', { callId: 'call-1', state: { muted: false, deafened: false, videoEnabled: false, sharingScreen: false } }]);
    expect(store().activeDMCall).toMatchObject({ callId: 'call-1', otherUserId: 'u-bob', otherUsername: 'Bob', status: 'active', isInitiator: false });
    expect(store().incomingDMCalls).toEqual({});
    expect(media.joinCall).toHaveBeenCalledWith(expect.objectContaining({ callId: 'call-1', callType: 'dm', mediaType: 'audio', microphoneTrackLabel: 'vantoria:call:processed-mic' }));
  });

  it.each([
    ['a refused media join', async () => false, 'LiveKit media is unavailable for this call.'],
    ['a failing media join', async () => Promise.reject(new Error('boom')), 'LiveKit media failed to connect for this call.'],
  ])('%s leaves its notice', async (_name, join, notice) => {
    media.joinCall.mockImplementation(join as never);
    await activeCall();
    expect(store().notice).toBe(notice);
  });
});

describe('caller', () => {
  it('"call:initiated" rings with the conversation\'s other user; "call:accepted" makes it active and joins media', async () => {
    await store().initiateCall('dm-1', 'u-bob', 'Bob', null, 'audio', true);
    expect(emitted).toEqual([['call:initiate', { conversationId: 'dm-1', mediaType: 'audio', privacyMode: true }]]);
    expect(sounds).toEqual(['dm-outgoing-call']);
    store().handleCallInitiated({ callId: 'c9', conversationId: 'dm-1', mediaType: 'audio', privacyMode: true });
    expect(store().activeDMCall).toMatchObject({ callId: 'c9', status: 'ringing', isInitiator: true, otherUsername: 'Bob' });
    store().handleCallAccepted({ callId: 'other' });
    expect(store().activeDMCall?.status).toBe('ringing');
    store().handleCallAccepted({ callId: 'c9' });
    expect(store().activeDMCall?.status).toBe('active');
    await flush();
    expect(media.joinCall).toHaveBeenCalledWith(expect.objectContaining({ callId: 'c9', callType: 'dm' }));
  });

  it('"call:initiated" for an unknown conversation keeps nothing', () => {
    store().handleCallInitiated({ callId: 'c9', conversationId: 'dm-unknown', mediaType: 'audio' });
    expect(store().activeDMCall).toBeNull();
  });

  it.each([
    ['declined', (s: ReturnType<typeof store>) => s.handleCallDeclined({ callId: 'c9', reason: 'busy' }), 'Call declined: busy'],
    ['busy', (s: ReturnType<typeof store>) => s.handleCallBusy({ conversationId: 'dm-1' }), 'The user is currently in another call.'],
    ['error', (s: ReturnType<typeof store>) => s.handleCallError({ error: 'nope' }), 'Call error: nope'],
  ])('%s: the alert, and the ringing call is gone', async (_name, fire, text) => {
    await store().initiateCall('dm-1', 'u-bob', 'Bob', null, 'audio', false);
    store().handleCallInitiated({ callId: 'c9', conversationId: 'dm-1', mediaType: 'audio' });
    fire(store());
    expect(alerts).toEqual([text]);
    expect(store().activeDMCall).toBeNull();
    expect(store().localStream).toBeNull();
  });

  it('without a connected socket nothing is sent', async () => {
    setCallSocket({ connected: false, emit: socket.emit } as never);
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    await store().initiateCall('dm-1', 'u-bob', 'Bob', null, 'audio', false);
    expect(emitted).toEqual([]);
    expect(error).toHaveBeenCalledWith('[Call] Socket not connected');
    error.mockRestore();
  });
});

describe('ends and rejoins', () => {
  it.each([
    ['left_call', true],
    ['ended', false],
  ])('"call:ended" with reason %s keeps the rejoin offer: %s', async (reason, kept) => {
    await activeCall();
    store().endCall('call-1');
    expect(emitted).toEqual([['call:end', { callId: 'call-1', reason: 'ended' }]]);
    expect(store().lastEndedDMCall).toMatchObject({ callId: 'call-1', otherUsername: 'Bob' });
    store().handleCallEnded({ callId: 'call-1', reason, duration: 65 });
    expect(store().lastEndedDMCall !== null).toBe(kept);
  });

  it('the other side leaving offers the rejoin; "Rejoin" asks, "call:rejoined" resumes and joins media again', async () => {
    await activeCall();
    store().handleDMParticipantLeft({ callId: 'call-1', userId: 'u-bob' });
    expect(store().activeDMCall).toBeNull();
    await flush();
    expect(media.leave).toHaveBeenCalledWith('dm', 'call-1');
    expect(store().lastEndedDMCall?.callId).toBe('call-1');
    store().rejoinCall();
    expect(emitted).toEqual([['call:rejoin', { callId: 'call-1' }]]);
    media.joinCall.mockClear();
    store().handleCallRejoined({ callId: 'call-1' });
    await flush();
    await flush();
    expect(store().lastEndedDMCall).toBeNull();
    expect(store().activeDMCall).toMatchObject({ callId: 'call-1', status: 'active', privacyMode: false });
    expect(media.joinCall).toHaveBeenCalledTimes(1);
  });

  it('the other side coming back while no call is active resumes the call it left', async () => {
    await activeCall();
    store().handleDMParticipantLeft({ callId: 'call-1', userId: 'u-bob' });
    media.joinCall.mockClear();
    store().handleDMParticipantJoined({ callId: 'call-1', userId: 'u-bob' });
    await flush();
    await flush();
    expect(store().activeDMCall?.callId).toBe('call-1');
    expect(media.joinCall).toHaveBeenCalledTimes(1);
  });

  it('"call:rejoin:error" clears the offer', async () => {
    await activeCall();
    store().handleDMParticipantLeft({ callId: 'call-1', userId: 'u-bob' });
    store().handleRejoinError({ reason: 'gone' });
    expect(store().lastEndedDMCall).toBeNull();
  });
});

describe('own controls and remote state', () => {
  it('undeafening restores the mute flag from before deafening', async () => {
    await activeCall();
    store().toggleDeafen();
    expect(store()).toMatchObject({ isDeafened: true, isMuted: true });
    store().toggleMute(); // no change while deafened
    expect(store().isMuted).toBe(true);
    store().toggleDeafen();
    expect(store()).toMatchObject({ isDeafened: false, isMuted: false });
    expect(emitted.map(([, p]) => (p as { state: unknown }).state)).toEqual([
      { deafened: true, muted: true },
      { deafened: false, muted: false },
    ]);
    expect(sounds).toEqual(['voice-deafen', 'voice-undeafen']);
  });

  it("keeps the call's mute to the call: settings stay, the next call starts muted", async () => {
    useSettingsStore.setState({ voiceMuted: false, voiceDeafened: false });
    await activeCall();
    store().toggleMute();
    store().endCall('call-1');
    expect(useSettingsStore.getState()).toMatchObject({ voiceMuted: false, voiceDeafened: false });
    await activeCall();
    expect(store()).toMatchObject({ isMuted: true, isDeafened: false });
    expect(media.joinCall).toHaveBeenLastCalledWith(expect.objectContaining({ muted: true }));
  });

  it('muting disables the local tracks and tells the media session and the other side', async () => {
    await activeCall();
    store().toggleMute();
    expect(store().localStream!.getAudioTracks()[0].enabled).toBe(false);
    await flush();
    expect(media.setMicrophoneMuted).toHaveBeenCalledWith(true);
    expect(emitted).toEqual([['call:state:update', { callId: 'call-1', state: { muted: true } }]]);
  });

  it('a remote share sounds once when it starts, not when repeated, and again when it stops', async () => {
    await activeCall();
    const update = (state: Record<string, unknown>) => store().handleRemoteCallStateUpdate({ callId: 'call-1', fromUserId: 'u-bob', state });
    update({ muted: true });
    update({ sharingScreen: true });
    update({ sharingScreen: true });
    update({ sharingScreen: false });
    expect(sounds).toEqual(['screenshare-user-join', 'screenshare-user-left']);
    expect(store().activeDMCall).toMatchObject({ otherMuted: true, otherSharingScreen: false });
  });
});

describe('push to talk in a call', () => {
  it.each([
    // muted, deafened, mode, held → transmits
    [false, false, 'voice_activity', false, true],
    [true, false, 'voice_activity', false, false],
    [false, true, 'voice_activity', false, false],
    [false, false, 'push_to_talk', false, false],
    [false, false, 'push_to_talk', true, true],
    [true, false, 'push_to_talk', true, false],
    [false, true, 'push_to_talk', true, false],
  ])('muted %s, deafened %s, mode %s, held %s: transmits %s', (isMuted, isDeafened, mode, pushToTalkPressed, transmits) => {
    expect(callTransmits({ isMuted, isDeafened, pushToTalkPressed }, mode)).toBe(transmits);
  });

  const track = () => store().localStream!.getAudioTracks()[0];

  it('in push-to-talk mode the call starts silent and goes out only while held', async () => {
    useSettingsStore.setState({ voiceInputMode: 'push_to_talk' });
    await activeCall();
    expect(track().enabled).toBe(false);
    expect(media.joinCall).toHaveBeenCalledWith(expect.objectContaining({ muted: true }));

    store().pressPushToTalk();
    store().pressPushToTalk(); // a second press while held changes nothing
    expect(track().enabled).toBe(true);
    await flush();
    expect(media.setMicrophoneMuted.mock.calls).toEqual([[false]]);

    store().releasePushToTalk();
    store().releasePushToTalk();
    expect(track().enabled).toBe(false);
    await flush();
    expect(media.setMicrophoneMuted.mock.calls).toEqual([[false], [true]]);
    expect(sounds).toEqual(['voice-ptt-activate', 'voice-ptt-deactivate']);
    // holding is not a state the other side hears about
    expect(emitted).toEqual([]);
  });

  it.each([
    ['muted', () => store().toggleMute()],
    ['deafened', () => store().toggleDeafen()],
  ])('pressing while %s does nothing', async (_name, silence) => {
    useSettingsStore.setState({ voiceInputMode: 'push_to_talk' });
    await activeCall();
    silence();
    sounds.length = 0;
    store().pressPushToTalk();
    expect(store().pushToTalkPressed).toBe(false);
    expect(track().enabled).toBe(false);
    expect(sounds).toEqual([]);
  });

  it('pressing does nothing in voice-activity mode or without a call', async () => {
    useSettingsStore.setState({ voiceInputMode: 'push_to_talk' });
    store().pressPushToTalk();
    expect(store().pushToTalkPressed).toBe(false);
    useSettingsStore.setState({ voiceInputMode: 'voice_activity' });
    await activeCall();
    store().pressPushToTalk();
    expect(store().pushToTalkPressed).toBe(false);
    expect(sounds).toEqual([]);
  });

  it('unmuting while held transmits again; leaving push-to-talk mode while held opens the microphone and lets go', async () => {
    useSettingsStore.setState({ voiceInputMode: 'push_to_talk' });
    await activeCall();
    store().pressPushToTalk();
    store().toggleMute();
    expect(track().enabled).toBe(false);
    store().toggleMute();
    expect(track().enabled).toBe(true);

    useSettingsStore.setState({ voiceInputMode: 'voice_activity' });
    store().applyTransmitGate();
    expect(store().pushToTalkPressed).toBe(false);
    expect(track().enabled).toBe(true);
    useSettingsStore.setState({ voiceInputMode: 'push_to_talk' });
    store().applyTransmitGate();
    expect(track().enabled).toBe(false);
    await flush();
    expect(media.setMicrophoneMuted).toHaveBeenLastCalledWith(true);
  });

  it('the end of the call lets go of a held key', async () => {
    useSettingsStore.setState({ voiceInputMode: 'push_to_talk' });
    await activeCall();
    store().pressPushToTalk();
    store().endCall('call-1');
    expect(store().pushToTalkPressed).toBe(false);
  });
});

describe('group calls', () => {
  const joined = { callId: 'g-call', participants: [{ userId: 'u-me', username: 'me' }, { userId: 'u-ann', username: 'ann', displayName: 'Ann' }] };

  it('starting: the own entry "You" first, the others merged in when joined, media joined as "group"', async () => {
    await store().initiateGroupCall('g', 'Weekend', null, 'audio');
    expect(emitted).toEqual([['gc:call:initiate', { groupChatId: 'g', mediaType: 'audio' }]]);
    store().handleGroupCallInitiated({ callId: 'g-call', groupChatId: 'g', mediaType: 'audio' });
    expect(store().activeGroupCall).toMatchObject({ groupName: 'Weekend', isInitiator: true });
    expect(store().incomingGroupCalls.g).toMatchObject({ shouldNotify: false, initiatorId: 'u-me' });
    store().handleGroupCallJoined(joined);
    expect(store().activeGroupCall!.participants.map((p) => p.username)).toEqual(['You', 'ann']);
    await flush();
    expect(media.joinCall).toHaveBeenCalledWith(expect.objectContaining({ callId: 'g-call', callType: 'group' }));
  });

  it('a second call is refused with its alert', async () => {
    await activeCall();
    await store().initiateGroupCall('g', 'Weekend', null, 'audio');
    await store().joinGroupCall({ callId: 'x', groupChatId: 'g', groupName: 'G', groupAvatar: null, mediaType: 'audio' });
    expect(alerts).toEqual(['You are already in a call.', 'You are already in a DM call.']);
  });

  it('"gc:call:started" notifies others, not the initiator; leaving sends "gc:call:leave" and stops notifying', async () => {
    store().handleGroupCallStarted({ callId: 'g-call', groupChatId: 'g', initiatorId: 'u-me', initiatorName: 'me', mediaType: 'audio' });
    expect(store().incomingGroupCalls).toEqual({});
    store().handleGroupCallStarted({ callId: 'g-call', groupChatId: 'g', initiatorId: 'u-ann', initiatorName: 'Ann', mediaType: 'audio' });
    expect(store().incomingGroupCalls.g).toMatchObject({ shouldNotify: true, initiatorName: 'Ann' });
    await store().joinGroupCall({ callId: 'g-call', groupChatId: 'g', groupName: 'G', groupAvatar: null, mediaType: 'audio' });
    expect(store().incomingGroupCalls.g).toMatchObject({ shouldNotify: false, initiatorName: 'Ann' });
    expect(emitted[0]).toEqual(['gc:call:join', { callId: 'g-call' }]);
    store().endCall('g-call');
    expect(emitted.at(-1)).toEqual(['gc:call:leave', { callId: 'g-call' }]);
    expect(store().activeGroupCall).toBeNull();
  });

  it('a sharing participant who leaves plays the left sound', async () => {
    await store().joinGroupCall({ callId: 'g-call', groupChatId: 'g', groupName: 'G', groupAvatar: null, mediaType: 'audio' });
    store().handleGroupCallJoined(joined);
    store().handleRemoteCallStateUpdate({ callId: 'g-call', fromUserId: 'u-ann', state: { sharingScreen: true } });
    store().handleGroupCallParticipantLeft({ callId: 'g-call', userId: 'u-ann' });
    expect(sounds).toEqual(['screenshare-user-join', 'screenshare-user-left']);
    expect(store().activeGroupCall!.participants.map((p) => p.userId)).toEqual(['u-me']);
  });
});

describe('recovery', () => {
  const group = { activeCalls: [{ callType: 'dm', callId: 'd', conversationId: 'dm-1', otherUser: { userId: 'u-bob' } }, { callType: 'group', callId: 'g-call', groupChatId: 'g', groupName: null, mediaType: 'video' }] };

  it('connect and reconnect close together join once; the group call comes first', async () => {
    let now = 10_000;
    const get = vi.fn(async () => group);
    const recover = createCallRecovery(get, () => now);
    await Promise.all([recover(), recover()]);
    now += 1_000;
    useCallStore.setState({ activeGroupCall: null });
    await recover();
    expect(get).toHaveBeenCalledTimes(1);
    expect(emitted.filter(([e]) => e === 'gc:call:join')).toEqual([['gc:call:join', { callId: 'g-call' }]]);
  });

  it('a direct call is resumed with its media; a failure only warns', async () => {
    let now = 0;
    const recover = createCallRecovery(async () => ({ activeCalls: [group.activeCalls[0]] }), () => now);
    await recover();
    expect(store().activeDMCall).toMatchObject({ callId: 'd', otherUsername: 'Unknown', status: 'active' });
    resetCallsForTests();
    setCallSocket(socket as never);
    now += 2_000;
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    await createCallRecovery(async () => Promise.reject(new Error('down')), () => now)();
    expect(warn).toHaveBeenCalledWith('[Call Socket] Failed to recover active call state:', expect.any(Error));
    warn.mockRestore();
  });
});
