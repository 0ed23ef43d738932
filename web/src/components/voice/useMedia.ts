import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import type { MediaCoreStore } from '../../media/session';
import { useVoiceStore } from '../../voice/store';
import { loadMediaSession } from '../../media/load';

// The media session's store is loaded with the first join; views read it
// through this hook, which answers `fallback` until it is there. The hook
// never loads it for a user who is not in voice (the media library is large).

export type MediaCoreModule = Awaited<ReturnType<typeof loadMediaSession>>;

let loaded: MediaCoreModule | null = null;

/** The media module once loaded (null before). */
export const mediaModule = (): MediaCoreModule | null => loaded;

/** A value read from the media session's store; `equal` decides when a new read replaces the old one. */
export function useMediaCore<T>(select: (s: MediaCoreStore) => T, fallback: T, equal: (a: T, b: T) => boolean = Object.is): T {
  const [value, setValue] = useState<T>(() => (loaded ? select(loaded.useMediaCoreStore.getState()) : fallback));
  const selectRef = useRef(select);
  const equalRef = useRef(equal);
  useLayoutEffect(() => {
    selectRef.current = select;
    equalRef.current = equal;
  });
  const inVoice = useVoiceStore((s) => s.activeChannelId !== null || s.pendingChannelId !== null);
  const wanted = inVoice || loaded !== null;
  useEffect(() => {
    if (!wanted) return;
    let live = true;
    let unsub = () => {};
    void loadMediaSession().then((m) => {
      loaded = m;
      if (!live) return;
      const read = (s: MediaCoreStore) => {
        const next = selectRef.current(s);
        setValue((prev) => (equalRef.current(prev, next) ? prev : next));
      };
      read(m.useMediaCoreStore.getState());
      unsub = m.useMediaCoreStore.subscribe(read);
    });
    return () => {
      live = false;
      unsub();
    };
  }, [wanted]);
  return value;
}

/** Shallow equality of two records or arrays. */
export function shallowEqual<T>(a: T, b: T): boolean {
  if (Object.is(a, b)) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  const ka = Object.keys(a as object);
  const kb = Object.keys(b as object);
  return ka.length === kb.length && ka.every((k) => Object.is((a as Record<string, unknown>)[k], (b as Record<string, unknown>)[k]));
}

/** True while the voice media session of `channelId` is the active one and connected. */
export function useVoiceMediaActive(channelId: string | null): boolean {
  return useMediaCore((s) => {
    const session = s.activeSession;
    return Boolean(channelId && session && session.context === 'voice' && (session.channelId === channelId || session.key === `voice:${channelId}`));
  }, false);
}
