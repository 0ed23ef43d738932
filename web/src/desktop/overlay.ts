import { desktopCall } from '../lib/desktop';
import type { SettingsRecord } from '../settings/store';

// What the overlay endpoint for streaming software shows: who is in the
// current voice room or call, who speaks, and the overlay's look.

export interface OverlayUser {
  id: string;
  username: string;
  avatarUrl: string | null;
  speaking: boolean;
  muted: boolean;
  deafened: boolean;
}

export interface OverlaySettings {
  showNames: boolean;
  avatarSize: number;
  grayscaleWhenSilent: boolean;
  hideWhenSilent: boolean;
  squareIcons: boolean;
}

export interface OverlayState {
  inVoice: boolean;
  users: OverlayUser[];
  settings: OverlaySettings;
}

type OverlayFields = Pick<
  SettingsRecord,
  | 'obsOverlayShowNames'
  | 'obsOverlayAvatarSize'
  | 'obsOverlayGrayscaleWhenSilent'
  | 'obsOverlayHideWhenSilent'
  | 'obsOverlaySquareIcons'
>;

export const overlaySettingsOf = (s: OverlayFields): OverlaySettings => ({
  showNames: s.obsOverlayShowNames,
  avatarSize: s.obsOverlayAvatarSize,
  grayscaleWhenSilent: s.obsOverlayGrayscaleWhenSilent,
  hideWhenSilent: s.obsOverlayHideWhenSilent,
  squareIcons: s.obsOverlaySquareIcons,
});

/** A voice user's avatar against the voice realm's address: absolute http(s) stays, relative is joined. */
export function realmAvatarUrl(avatar: string | null | undefined, realmUrl: string | null | undefined): string | null {
  if (!avatar) return null;
  if (/^https?:\/\//i.test(avatar)) return avatar;
  if (!realmUrl) return null;
  const base = realmUrl.replace(/\/+$/, '');
  return `${base}${avatar.startsWith('/') ? '' : '/'}${avatar}`;
}

interface Person {
  id: string | number;
  username: string;
  displayName?: string | null;
  avatar?: string | null;
  muted?: boolean;
  deafened?: boolean;
}

/**
 * Who the overlay lists, supplied by the voice and call features. Without them
 * (or while nobody is in a room) the overlay shows nobody.
 */
export interface OverlayPeople {
  voice?: { realmUrl: string; users: Array<Person & { speaking?: boolean }> } | null;
  groupCall?: { participants: Person[]; speaking: Record<string, boolean> } | null;
  directCall?: {
    self: Person;
    other: Person;
    speaking: Record<string, boolean>;
    selfMuted: boolean;
    selfDeafened: boolean;
  } | null;
  /** Central avatar address of a user (group and direct calls). */
  centralAvatar?: (avatar: string | null | undefined) => string | null;
}

export function overlayStateOf(people: OverlayPeople, settings: OverlaySettings): OverlayState {
  const central = people.centralAvatar ?? ((a) => a ?? null);
  if (people.voice) {
    const { realmUrl, users } = people.voice;
    return {
      inVoice: true,
      users: users.map((u) => ({
        id: String(u.id),
        username: u.username,
        avatarUrl: realmAvatarUrl(u.avatar, realmUrl),
        speaking: !!u.speaking,
        muted: !!u.muted,
        deafened: !!u.deafened,
      })),
      settings,
    };
  }
  if (people.groupCall) {
    const { participants, speaking } = people.groupCall;
    return {
      inVoice: true,
      users: participants.map((p) => ({
        id: String(p.id),
        username: p.displayName || p.username,
        avatarUrl: central(p.avatar),
        speaking: !!speaking[String(p.id)],
        muted: !!p.muted,
        deafened: !!p.deafened,
      })),
      settings,
    };
  }
  if (people.directCall) {
    const { self, other, speaking, selfMuted, selfDeafened } = people.directCall;
    const row = (p: Person, muted: boolean, deafened: boolean): OverlayUser => ({
      id: String(p.id),
      username: p.displayName || p.username,
      avatarUrl: central(p.avatar),
      speaking: !!speaking[String(p.id)],
      muted,
      deafened,
    });
    return {
      inVoice: true,
      users: [row(self, selfMuted, selfDeafened), row(other, !!other.muted, !!other.deafened)],
      settings,
    };
  }
  return { inVoice: false, users: [], settings };
}

// ---- the enable pair: sent whenever it differs from what was last sent ------

let lastSent: { enabled: boolean; port: number } | null = null;

/** Sends `obsOverlaySetEnabled` when the pair differs from the last one sent this page; answers whether it sent. */
export function sendOverlayEnabled(enabled: boolean, port: number): boolean {
  if (lastSent && lastSent.enabled === enabled && lastSent.port === port) return false;
  // A running overlay keeps its port when switched on again: a new port restarts it (off, then on).
  if (enabled && lastSent?.enabled) void desktopCall('obsOverlaySetEnabled', false, lastSent.port);
  lastSent = { enabled, port };
  void desktopCall('obsOverlaySetEnabled', enabled, port);
  return true;
}

export function resetOverlayEnabledForTests(): void {
  lastSent = null;
}

/** Sends the whole overlay state (only while the overlay is on). */
export function sendOverlayState(state: OverlayState): void {
  void desktopCall('obsOverlayUpdateState', state);
}
