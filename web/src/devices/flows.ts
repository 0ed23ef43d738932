// The hosted passkey flows of this device (approval of an untrusted device,
// protection upgrade of a trusted one): the server starts a flow, the page of
// its address runs the ceremony (in the program's passkey window, else a
// pop-up for approvals), and this page polls the flow until it ends.
import { AUTH_BASE } from '../api/config';
import { createAuthenticatedApi } from '../api/central';
import { desktopResult, hasDesktopMember } from '../lib/desktop';
import { safeUrl } from '../lib/safeUrl';
import { DeviceSchema, type Device } from './api';
import { DEVICE_TEXTS } from './texts';
import * as v from 'valibot';

export type FlowKind = 'approval' | 'protection';

export const POLL_ROUNDS = 120;
export const POLL_INTERVAL_MS = 1000;

const KIND_TEXTS: Record<FlowKind, { window: string; failed: string; timedOut: string }> = {
  approval: { window: DEVICE_TEXTS.approvalWindow, failed: DEVICE_TEXTS.approvalFlowFailed, timedOut: DEVICE_TEXTS.approvalTimedOut },
  protection: { window: DEVICE_TEXTS.upgradeWindow, failed: DEVICE_TEXTS.upgradeFlowFailed, timedOut: DEVICE_TEXTS.upgradeTimedOut },
};

const StartSchema = v.object({ alreadyTrusted: v.optional(v.boolean()), flowId: v.optional(v.string()), url: v.optional(v.string()) });
const StatusSchema = v.object({
  status: v.optional(v.nullable(v.string()), null),
  device: v.optional(v.nullable(v.unknown()), null),
  error: v.optional(v.nullable(v.string()), null),
});

/** The flow's page address: absolute http(s), or a path resolved against the central server; anything else is refused. */
export function flowPageUrl(url: string): string | null {
  return safeUrl(url, AUTH_BASE);
}

/** Waits `ms`; an abort of `signal` ends the wait with its reason. */
export const sleep = (ms: number, signal?: AbortSignal) =>
  new Promise<void>((resolve, reject) => {
    if (signal?.aborted) return reject(signal.reason);
    const timer = setTimeout(() => {
      signal?.removeEventListener('abort', onAbort);
      resolve();
    }, ms);
    const onAbort = () => {
      clearTimeout(timer);
      reject(signal?.reason);
    };
    signal?.addEventListener('abort', onAbort, { once: true });
  });

async function openFlowPage(kind: FlowKind, url: string): Promise<void> {
  const page = flowPageUrl(url);
  if (!page) throw new Error(KIND_TEXTS[kind].window);
  if (hasDesktopMember('openPasskeyWindow')) {
    const result = await desktopResult<{ ok?: boolean; message?: string } | undefined>('openPasskeyWindow', page);
    if (result && result.ok === false) throw new Error(result.message || KIND_TEXTS[kind].window);
    return;
  }
  if (kind === 'protection') throw new Error(KIND_TEXTS.protection.window);
  const popup = window.open(page, '_blank', 'width=520,height=720');
  if (!popup) throw new Error(DEVICE_TEXTS.popupBlocked);
}

export interface FlowResult {
  alreadyTrusted: boolean;
  device: Device | null;
}

/** Starts, opens and polls one flow of `deviceId`. Rejects with the text to show; an abort stops the polling. */
export async function runHostedFlow(kind: FlowKind, deviceId: string, signal?: AbortSignal): Promise<FlowResult> {
  const api = createAuthenticatedApi();
  const { data } = await api.post(`/api/security/webauthn/desktop/device-${kind}/start`, { deviceId }, { signal });
  const start = v.parse(StartSchema, data);
  if (kind === 'approval' && start.alreadyTrusted) return { alreadyTrusted: true, device: null };
  if (!start.flowId || !start.url) throw new Error(KIND_TEXTS[kind].window);
  await openFlowPage(kind, start.url);
  const statusPath = `/api/security/webauthn/desktop/device-${kind}/${encodeURIComponent(start.flowId)}/status`;
  for (let round = 0; round < POLL_ROUNDS; round++) {
    await sleep(POLL_INTERVAL_MS, signal);
    const reply = await api.get(statusPath, { signal });
    const status = v.parse(StatusSchema, reply.data);
    if (status.status === 'complete') {
      const device = v.safeParse(DeviceSchema, status.device);
      return { alreadyTrusted: false, device: device.success ? device.output : null };
    }
    if (status.status === 'failed') throw new Error(status.error || KIND_TEXTS[kind].failed);
  }
  throw new Error(KIND_TEXTS[kind].timedOut);
}
