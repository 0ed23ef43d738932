import { useEffect, useRef } from 'react';
import * as v from 'valibot';
import { createApi } from '../../api/realm';
import { readRecord } from '../../api/schemas';
import { useAuthStore } from '../../stores/authStore';
import { useServerStore } from '../../stores/serverStore';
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
      applyStatus: (status) => useAuthStore.getState().updateUser({ status }),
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

/** Central account: the user's custom status, status and activity published to the realm in view. */
export function useCentralPresence(realmUrl: string | null): void {
  const central = useAuthStore((s) => s.user?.accountType === 'central');
  const userId = useAuthStore((s) => s.user?.id);
  const custom = useAuthStore((s) => s.user?.customStatusText ?? '');
  const status = useAuthStore((s) => s.user?.status || 'online');
  const activityType = useAuthStore((s) => s.user?.activityType ?? '');
  const activityText = useAuthStore((s) => s.user?.activityText ?? '');
  const activityStartedAt = useAuthStore((s) => s.user?.activityStartedAt ?? null);
  // A realm hears the user's presence only once its identity has been checked
  // in this page's life: one presenting a new identity hears nothing until
  // re-approved, and an approved one not before its check has confirmed it.
  const held = useServerStore((s) => {
    const trust = s.servers.find((e) => e.url === realmUrl)?.realmTrust;
    return trust?.state === 'changed' || (trust?.state === 'trusted' && (trust.lastSeenAt ?? 0) < performance.timeOrigin);
  });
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
    request.catch(() => {});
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
    request.catch(() => ledger.forget(key, 'activity'));
  }, [ready, realmUrl, userId, activityType, activityText, activityStartedAt]);
}
