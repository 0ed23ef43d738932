// Registering a passkey or security key. Where the page may run WebAuthn
// itself (https:, or http: on localhost) it does; a file: page of the desktop
// app hands the ceremony to a page of the service's web origin, opened in the
// app's passkey window (else the system browser), and polls the flow until it
// ends. Every other page is refused with a text saying why.
import { browserSupportsWebAuthn, startRegistration } from '@simplewebauthn/browser';
import { isHttpError } from '../../api/http';
import { readFailure } from '../../api/errors';
import { centralBareApi } from '../../api/central';
import { flowPageUrl, sleep } from '../../devices/flows';
import { hostedFailureText } from '../../devices/ceremony';
import { desktopResult, hasDesktopMember, isDesktop } from '../../lib/desktop';
import { registrationFlowStatus, registrationOptions, startRegistrationFlow, verifyRegistration } from './api';

export const PASSKEY_TEXTS = {
  needsHttps: 'Passkeys require HTTPS, or localhost during development.',
  localFile: 'Passkeys and security keys cannot be registered from this local file page. Open Vantoria in your browser to register one.',
  invalidDomain:
    'Passkeys require HTTPS, or localhost during development. The packaged desktop app cannot register passkeys from file:// yet.',
  registrationFailed: 'Registration failed. Try again.',
  windowFailed: 'Failed to open the Vantoria passkey window.',
  flowFailed: 'Passkey registration failed.',
  flowTimedOut: 'Passkey registration timed out. Start again if the passkey window is still open.',
  // the hosted page
  linkMissing: 'This passkey registration link is missing required information.',
  cancelled: 'Passkey registration was cancelled, timed out, or was not allowed by the authenticator.',
  registered: 'Passkey Registered',
  returnToApp: 'You can return to the Vantoria desktop app.',
} as const;

export const DEFAULT_KEY_NAME = 'Security Key';
export const FLOW_POLL_INTERVAL_MS = 1500;
export const FLOW_POLL_LIMIT_MS = 600_000;
export const FLOW_POLL_ROUNDS = FLOW_POLL_LIMIT_MS / FLOW_POLL_INTERVAL_MS;

export type RegistrationRoute = { kind: 'inPage' } | { kind: 'hosted' } | { kind: 'refused'; text: string };

/** How a page at `protocol` and `hostname` registers a passkey; `pageApi`: the desktop page API is present. */
export function registrationRoute(protocol: string, hostname: string, pageApi: boolean): RegistrationRoute {
  if (protocol === 'https:' || (protocol === 'http:' && hostname === 'localhost')) return { kind: 'inPage' };
  if (protocol === 'file:') return pageApi ? { kind: 'hosted' } : { kind: 'refused', text: PASSKEY_TEXTS.localFile };
  return { kind: 'refused', text: PASSKEY_TEXTS.needsHttps };
}

/** The failure's own text: the reply's `error`, else a thrown error's message (empty when there is none). */
function messageOf(error: unknown): string {
  const reply = readFailure(error).error;
  if (reply) return reply;
  if (isHttpError(error)) return '';
  // the authenticator's refusal is told by its name; the message alone may not say so
  if (error instanceof Error) return error.name === 'NotAllowedError' ? `NotAllowedError: ${error.message}` : error.message;
  return '';
}

async function registerInPage(name: string, deviceId: string): Promise<void> {
  try {
    if (!browserSupportsWebAuthn()) throw new Error('');
    const options = await registrationOptions(deviceId);
    const credential = await startRegistration({ optionsJSON: options });
    await verifyRegistration(credential, name, deviceId);
  } catch (error) {
    const message = messageOf(error);
    if (message.includes('is an invalid domain')) throw new Error(PASSKEY_TEXTS.invalidDomain, { cause: error });
    throw new Error(message.trim() ? message : PASSKEY_TEXTS.registrationFailed, { cause: error });
  }
}

/** Opens the flow's page in the passkey window, else the system browser; rejects with the text to show. */
async function openRegistrationPage(url: string): Promise<void> {
  // only an http(s) address (or a path on the central server) is handed to the desktop
  const page = flowPageUrl(url);
  if (!page) throw new Error(PASSKEY_TEXTS.windowFailed);
  const member = hasDesktopMember('openPasskeyWindow') ? 'openPasskeyWindow' : hasDesktopMember('openExternal') ? 'openExternal' : null;
  if (!member) throw new Error(PASSKEY_TEXTS.windowFailed);
  let result: { ok?: unknown; message?: unknown } | undefined;
  try {
    result = await desktopResult<{ ok?: unknown; message?: unknown } | undefined>(member, page);
  } catch (error) {
    throw new Error(PASSKEY_TEXTS.windowFailed, { cause: error });
  }
  if (result && typeof result === 'object' && result.ok === false) {
    throw new Error(typeof result.message === 'string' && result.message.trim() ? result.message : PASSKEY_TEXTS.windowFailed);
  }
}

/** The hosted flow: start, open its page, then read its status every 1.5 s for at most 600 s. */
export async function registerThroughHostedFlow(name: string, deviceId: string, signal?: AbortSignal): Promise<void> {
  let start;
  try {
    start = await startRegistrationFlow(name, deviceId);
  } catch (error) {
    throw new Error(readFailure(error).error ?? PASSKEY_TEXTS.flowFailed, { cause: error });
  }
  await openRegistrationPage(start.url);
  const flowId = start.flowId;
  for (let round = 0; round < FLOW_POLL_ROUNDS; round++) {
    await sleep(FLOW_POLL_INTERVAL_MS, signal);
    let status;
    try {
      status = await registrationFlowStatus(flowId, signal);
    } catch (error) {
      if (signal?.aborted) throw error;
      throw new Error(readFailure(error).error ?? PASSKEY_TEXTS.flowFailed, { cause: error });
    }
    if (status.status === 'complete') return;
    if (status.status === 'failed') throw new Error(status.error?.trim() ? status.error : PASSKEY_TEXTS.flowFailed);
  }
  throw new Error(PASSKEY_TEXTS.flowTimedOut);
}

/**
 * Registers a key named `name` (blank: "Security Key") for this page's route. Rejects with the text to show; a
 * refused route rejects before anything is asked of the server.
 */
export async function registerPasskey(name: string, deviceId: string, signal?: AbortSignal): Promise<void> {
  const label = name.trim() || DEFAULT_KEY_NAME;
  const route = registrationRoute(location.protocol, location.hostname, isDesktop());
  if (route.kind === 'refused') throw new Error(route.text);
  if (route.kind === 'inPage') await registerInPage(label, deviceId);
  else await registerThroughHostedFlow(label, deviceId, signal);
}

const hostedBase = '/api/security/webauthn/desktop';

/** The hosted page's ceremony for flow `flowId`; resolves on success, rejects with the text to show (after telling the server). */
export async function completeHostedRegistration(flowId: string, flowSecret: string): Promise<void> {
  try {
    const { data: options } = await centralBareApi.post(`${hostedBase}/register-options`, { flowId, flowSecret });
    if (!browserSupportsWebAuthn()) throw new Error('');
    const credential = await startRegistration({ optionsJSON: options });
    await centralBareApi.post(`${hostedBase}/register-verify`, { flowId, flowSecret, credential });
  } catch (error) {
    const message = messageOf(error);
    await centralBareApi.post(`${hostedBase}/register-fail`, { flowId, flowSecret, error: message || PASSKEY_TEXTS.flowFailed }).catch(() => {});
    throw new Error(hostedFailureText(message, PASSKEY_TEXTS.flowFailed, PASSKEY_TEXTS.cancelled), { cause: error });
  }
}
