import { useEffect, useRef } from 'react';
import * as v from 'valibot';
import { createApi } from '../../api/realm';
import { readRecord } from '../../api/schemas';
import { useAuthStore } from '../../auth/store';
import { presenceHeld } from '../../realms/serverRules';
import { useServerStore } from '../../realms/store';
import { readCentralPresence, writeCentralPresence } from '../../members/centralPresence';
import { useMembersStore } from '../../members/store';
import { userRealmId } from '../../messages/identity';
import { activityKeyOf, createIdleStatus, createPresenceLedger, IDLE_CHECK_MS, profileFieldsOf } from './presence';

const INPUT_EVENTS = ['pointermove', 'pointerdown', 'keydown', 'scroll', 'touchstart'] as const;

const StatusReplySchema = v.looseObject({ status: v.string() });
const statusOf = (reply: unknown): string | null => readRecord(StatusReplySchema, reply, 'status reply')?.status ?? null;

/** Local account: the profile's presence fields once, then the idle switch to "sleeping" and back. */
export function useLocalPresence(enabled: boolean): void {
  useEffect(() => {
    if (!enabled) return;
    let live = true;
    createApi()
      .get('/api/profile/me')
      .then(
        (r) => live && useAuthStore.getState().updateUser(profileFieldsOf(r.data)),
        () => {},
      );
    return () => {
      live = false;
    };
  }, [enabled]);

  useEffect(() => {
    if (!enabled) return;
    const idle = createIdleStatus({
      now: () => Date.now(),
      status: () => useAuthStore.getState().user?.status,
      putStatus: async (status) => statusOf((await createApi().put('/api/profile/me/status', { status })).data),
      applyStatus: (status) => {
        useAuthStore.getState().updateUser({ status });
        patchOwnPresence(null, { status });
      },
    });
    const onInput = () => idle.noteInput();
    for (const e of INPUT_EVENTS) window.addEventListener(e, onInput, { passive: true, capture: true });
    const timer = setInterval(() => idle.tick(), IDLE_CHECK_MS);
    return () => {
      clearInterval(timer);
      for (const e of INPUT_EVENTS) window.removeEventListener(e, onInput, { capture: true });
    };
  }, [enabled]);
}

const ledger = createPresenceLedger();

/** A publishing answer into the user's online record (and, for a central account, the presence cache). */
function patchOwnPresence(realmUrl: string | null, fields: Record<string, unknown>): void {
  const id = userRealmId(realmUrl);
  if (id !== null) useMembersStore.getState().updateOnlineUser(id, fields);
  const user = useAuthStore.getState().user;
  if (user?.accountType === 'central') writeCentralPresence(user.id, fields);
}

const ActivityReplySchema = v.looseObject({
  activityType: v.optional(v.nullable(v.string())),
  activityText: v.optional(v.nullable(v.string())),
  activityStartedAt: v.optional(v.nullable(v.number())),
});
const CustomReplySchema = v.looseObject({ customStatusText: v.nullable(v.string()) });

/** Central account: the user's custom status, status and activity published to the realm in view. */
export function useCentralPresence(realmUrl: string | null): void {
  const central = useAuthStore((s) => s.user?.accountType === 'central');
  const userId = useAuthStore((s) => s.user?.id);
  // the user's own values win; a missing one falls back to the cached presence
  const cached = () => (userId === undefined ? {} : readCentralPresence(userId));
  const custom = useAuthStore((s) => s.user?.customStatusText ?? (central ? cached().customStatusText : null) ?? '');
  const status = useAuthStore((s) => s.user?.status || (central ? cached().status : null) || 'online');
  const activityType = useAuthStore((s) => s.user?.activityType ?? (central ? cached().activityType : null) ?? '');
  const activityText = useAuthStore((s) => s.user?.activityText ?? (central ? cached().activityText : null) ?? '');
  const activityStartedAt = useAuthStore((s) => s.user?.activityStartedAt ?? (central ? cached().activityStartedAt : null) ?? null);
  // the cache follows the user record
  useEffect(() => {
    if (!central || userId === undefined) return;
    const user = useAuthStore.getState().user;
    const known: Record<string, unknown> = {};
    for (const k of ['status', 'customStatusText', 'activityType', 'activityText', 'activityStartedAt'] as const) {
      if (user?.[k] !== undefined) known[k] = user[k];
    }
    writeCentralPresence(userId, known);
  }, [central, userId, custom, status, activityType, activityText, activityStartedAt]);
  // A realm hears the user's presence only once its identity has been checked
  // in this page's life: one presenting a new identity hears nothing until
  // re-approved, and an approved one not before its check has confirmed it.
  const held = useServerStore((s) => presenceHeld(s.servers.find((e) => e.url === realmUrl)?.realmTrust, performance.timeOrigin));
  const ready = central && !!realmUrl && userId !== undefined && !held;
  const lastCustom = useRef<string | null>(null);

  useEffect(() => {
    if (!ready) return;
    const key = `${realmUrl}::${userId}::${custom}`;
    if (lastCustom.current === key) return;
    lastCustom.current = key;
    const client = createApi(realmUrl);
    const request = custom
      ? client.put('/api/profile/me/custom-status', { customStatusText: custom })
      : client.delete('/api/profile/me/custom-status');
    request.then(
      (r) => {
        const answer = readRecord(CustomReplySchema, r.data, 'custom status reply');
        if (answer) patchOwnPresence(realmUrl, { customStatusText: answer.customStatusText });
      },
      () => {},
    );
  }, [ready, realmUrl, userId, custom]);

  useEffect(() => {
    if (!ready) return;
    const key = ledger.key(realmUrl!, userId!);
    if (!ledger.claim(key, 'status', status)) return;
    createApi(realmUrl)
      .put('/api/profile/me/status', { status })
      .then(
        (r) => {
          const answer = statusOf(r.data);
          if (answer && answer !== useAuthStore.getState().user?.status) useAuthStore.getState().updateUser({ status: answer });
          if (answer) patchOwnPresence(realmUrl, { status: answer });
        },
        () => ledger.forget(key, 'status'),
      );
  }, [ready, realmUrl, userId, status]);

  useEffect(() => {
    if (!ready) return;
    const key = ledger.key(realmUrl!, userId!);
    if (!ledger.claim(key, 'activity', activityKeyOf(activityType, activityText, activityStartedAt))) return;
    const client = createApi(realmUrl);
    const request =
      activityType && activityText
        ? client.put('/api/profile/me/activity', { activityType, activityText, activityStartedAt })
        : client.delete('/api/profile/me/activity');
    request.then(
      (r) => {
        const answer = readRecord(ActivityReplySchema, r.data, 'activity reply');
        if (answer) patchOwnPresence(realmUrl, { activityType: answer.activityType ?? null, activityText: answer.activityText ?? null, activityStartedAt: answer.activityStartedAt ?? null });
      },
      () => ledger.forget(key, 'activity'),
    );
  }, [ready, realmUrl, userId, activityType, activityText, activityStartedAt]);
}
