import { afterEach, expect, it, vi } from 'vitest';

vi.mock('../../voice/store', () => ({ playVoiceSound: () => true }));
vi.mock('../../media/load', () => ({ loadMediaSession: async () => ({ useMediaCoreStore: { getState: () => ({}) } }), loadedMediaSession: () => null }));

import { resetUnloadForTests, unloadHooks } from '../../lifecycle/unload';
import { useOverlayPeopleStore } from '../../desktop/overlayPeople';
import { useAuthStore } from '../../auth/store';
import { resetCallsForTests, useCallStore } from '../../calls/store';
import { installCallLayout } from './calls';

afterEach(() => {
  resetUnloadForTests();
  resetCallsForTests();
});

it('while the layout is wired, an active call counts for the close guard and the overlay lists both sides', () => {
  useAuthStore.setState({ user: { id: 'u-me', username: 'me', accountType: 'central' } as never });
  const undo = installCallLayout();
  expect(unloadHooks.current().callActive()).toBe(false);
  useCallStore.setState({
    activeDMCall: { callId: 'c', conversationId: 'd', otherUserId: 'u-bob', otherUsername: 'Bob', otherAvatar: null, mediaType: 'audio', privacyMode: false, status: 'active', startedAt: 0, isInitiator: true, otherMuted: true, otherDeafened: false, otherVideoEnabled: false, otherSharingScreen: false },
    callSpeakingByUser: { 'u-bob': true },
  });
  expect(unloadHooks.current().callActive()).toBe(true);
  expect(useOverlayPeopleStore.getState().directCall).toMatchObject({ self: { id: 'u-me' }, other: { id: 'u-bob', username: 'Bob', muted: true }, speaking: { 'u-bob': true } });
  undo();
  expect(unloadHooks.current().callActive()).toBe(false);
  expect(useOverlayPeopleStore.getState().directCall).toBeNull();
});
