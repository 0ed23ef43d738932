import * as v from 'valibot';
import { ProfileFieldsSchema } from '../../api/schemas';
import { readStored } from '../../lib/schema';

// Presence work of the main layout: the local account's idle switch to
// "sleeping" and back, and the central account's publishing of its status
// and activity to each realm, each sent once until it changes.

export const IDLE_AFTER_MS = 30 * 60 * 1000;
export const IDLE_CHECK_MS = 30 * 1000;

export interface IdleDeps {
  now: () => number;
  /** the user's current status ("online" when unset) */
  status: () => string | null | undefined;
  /** PUT "/api/profile/me/status"; answers the returned status */
  putStatus: (status: 'online' | 'sleeping') => Promise<string | null>;
  applyStatus: (status: string) => void;
}

/**
 * The idle switch. `tick` runs every 30 s; `noteInput` on every input event.
 * At most one status request is in flight, so a stream of pointer moves
 * after a long idle sends one "online", not one per event.
 */
export function createIdleStatus(deps: IdleDeps) {
  let lastInput = deps.now();
  let switched = false;
  let inFlight = false;

  const send = (status: 'online' | 'sleeping', after: (ok: boolean) => void) => {
    inFlight = true;
    deps.putStatus(status).then(
      (answer) => {
        inFlight = false;
        if (answer) deps.applyStatus(answer);
        after(true);
      },
      () => {
        inFlight = false;
        after(false);
      },
    );
  };

  return {
    tick(): void {
      const status = deps.status() || 'online';
      if (status !== 'online' || inFlight || switched) return;
      if (deps.now() - lastInput < IDLE_AFTER_MS) return;
      switched = true;
      send('sleeping', (ok) => {
        if (!ok) switched = false;
      });
    },
    noteInput(): void {
      lastInput = deps.now();
      if (inFlight) return;
      if (deps.status() !== 'sleeping' && !switched) return;
      send('online', (ok) => {
        if (ok) switched = false;
      });
    },
    /** for tests */
    get pending(): boolean {
      return inFlight;
    },
  };
}

export interface PublishedPresence {
  status: string;
  activity: string;
}

/** What was last sent per realm address + "::" + user id. */
export function createPresenceLedger() {
  const sent = new Map<string, PublishedPresence>();
  return {
    key: (realmUrl: string, userId: string | number): string => `${realmUrl}::${userId}`,
    /** Whether `value` differs from the last sent one of that kind; records it when it does. */
    claim(key: string, kind: keyof PublishedPresence, value: string): boolean {
      const last = sent.get(key) ?? { status: '\u0000', activity: '\u0000' };
      if (last[kind] === value) return false;
      sent.set(key, { ...last, [kind]: value });
      return true;
    },
    /** Forgets a failed send so that the next pass tries again. */
    forget(key: string, kind: keyof PublishedPresence): void {
      const last = sent.get(key);
      if (last) sent.set(key, { ...last, [kind]: '\u0000' });
    },
  };
}

export const activityKeyOf = (type: unknown, text: unknown, startedAt: unknown): string =>
  `${type ?? ''}::${text ?? ''}::${startedAt ?? ''}`;

/** A profile reply's presence fields, each also read in snake case; fields absent or of the wrong kind are left out. */
export function profileFieldsOf(profile: unknown): Record<string, unknown> {
  const p = readStored(v.nullable(ProfileFieldsSchema), profile, null);
  const out: Record<string, unknown> = {
    avatar: p?.avatar,
    bio: p?.bio,
    status: p?.status ?? 'online',
    customStatusText: p?.customStatusText,
    activityType: p?.activityType,
    activityText: p?.activityText,
    activityStartedAt: p?.activityStartedAt,
  };
  for (const k of Object.keys(out)) if (out[k] === undefined) delete out[k];
  return out;
}
