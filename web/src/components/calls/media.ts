import { useEffect, useRef, useState } from 'react';
import { AUTH_BASE } from '../../api/config';
import { ownCallUserId, useCallStore } from '../../calls/store';
import { useDirectChatStore } from '../../dms/store';
import { useGroupChatStore } from '../../dms/groups';
import { useServerStore } from '../../realms/store';
import { useUIStore } from '../../layout/store';
import { loadMediaSession } from '../../media/load';
import type { MediaCoreStore, RemoteTrackRecord } from '../../media/session';

// What the call views share: the media session read as a hook (it loads on
// first use), the stream of a participant, and the way back to a call.

export { AUTH_BASE };

/** A value of the media session, `fallback` until its module has loaded. */
export function useMediaCore<T>(select: (s: MediaCoreStore) => T, fallback: T): T {
  const [value, setValue] = useState<T>(fallback);
  const selectRef = useRef(select);
  useEffect(() => {
    selectRef.current = select;
  });
  useEffect(() => {
    let live = true;
    let unsubscribe = () => {};
    void loadMediaSession().then((m) => {
      if (!live) return;
      const read = () => setValue(() => selectRef.current(m.useMediaCoreStore.getState()));
      read();
      unsubscribe = m.useMediaCoreStore.subscribe(read);
    });
    return () => {
      live = false;
      unsubscribe();
    };
  }, []);
  return value;
}

const EMPTY: Record<string, RemoteTrackRecord> = {};
export const useRemoteTracks = (): Record<string, RemoteTrackRecord> => useMediaCore((s) => s.remoteTracks, EMPTY);

/** The live, enabled video stream of a participant from `source`, or null. */
export function streamOf(tracks: Record<string, RemoteTrackRecord>, userId: string, source: 'camera' | 'screen_share'): MediaStream | null {
  for (const r of Object.values(tracks)) {
    if (r.participantId !== userId || r.source !== source || r.kind !== 'video') continue;
    const t = r.mediaStream.getVideoTracks()[0];
    if (t && t.readyState === 'live' && t.enabled) return r.mediaStream;
  }
  return null;
}

/** The user id the floating window leaves out of the sharers (the signed-in account's). */
export const selfId = ownCallUserId;

/** Back to the call's view: home, the right tab, the conversation or group. */
export function returnToCall(onHomeTab: (tab: 'dms' | 'groupChats') => void, mobile: boolean): void {
  const { activeDMCall, activeGroupCall } = useCallStore.getState();
  const servers = useServerStore.getState();
  if (servers.activeServerUrl) servers.goHome();
  if (mobile) useUIStore.getState().setMobileNavOpen(false);
  if (activeDMCall) {
    onHomeTab('dms');
    void useDirectChatStore.getState().openConversation(activeDMCall.otherUserId, activeDMCall.otherUsername, activeDMCall.otherAvatar);
  } else if (activeGroupCall) {
    onHomeTab('groupChats');
    void useGroupChatStore.getState().selectGroup(activeGroupCall.groupChatId);
  }
}

/** Opens the screen-share picker for the call ("pick") or its camera ("camera"). */
export const openCallPicker = (mode: 'pick' | 'camera') => useUIStore.getState().openModal('screenSharePicker', { mode, context: 'call' });
export const openVoiceSettings = () => useUIStore.getState().openModal('profileSettings', { initialTab: 'voice' });
