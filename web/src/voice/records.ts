import { isPlainObject } from '../lib/storage';

// The realm's voice payloads as the voice store reads them.

export interface VoiceUser {
  id: string;
  username: string;
  avatar: string | null;
  accountType: string | null;
  muted: boolean;
  deafened: boolean;
}

export const text = (x: unknown): string | null => (typeof x === 'string' ? x : typeof x === 'number' ? String(x) : null);

export function voiceUserOf(x: unknown): VoiceUser | null {
  if (!isPlainObject(x)) return null;
  const id = text(x.id);
  if (!id) return null;
  return {
    id,
    username: typeof x.username === 'string' ? x.username : '',
    avatar: typeof x.avatar === 'string' ? x.avatar : null,
    accountType: typeof x.accountType === 'string' ? x.accountType : null,
    muted: x.muted === true,
    deafened: x.deafened === true,
  };
}

export const usersOf = (x: unknown): VoiceUser[] => (Array.isArray(x) ? x.map(voiceUserOf).filter((u): u is VoiceUser => u !== null) : []);
export const idsOf = (x: unknown): string[] => (Array.isArray(x) ? x.map(text).filter((id): id is string => id !== null) : []);
export const payloadOf = (x: unknown): Record<string, unknown> => (isPlainObject(x) ? x : {});
export const secondsToMs = (x: unknown): number | null => (typeof x === 'number' && Number.isFinite(x) ? x * 1000 : null);

export function withEntry<T>(map: Record<string, T>, key: string, value: T | undefined): Record<string, T> {
  const next = { ...map };
  if (value === undefined) delete next[key];
  else next[key] = value;
  return next;
}
