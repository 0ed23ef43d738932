// The hosted approval and protection pages' ceremony: options and verification
// by flow id and secret (no session), a failure reported to the server.
import { isHttpError } from '../api/http';
import { centralBareApi } from '../api/central';
import { readFailure } from '../api/errors';
import { authenticate, hostedFailureText } from './ceremony';
import type { FlowKind } from './flows';
import { DEVICE_TEXTS } from './texts';

const base = (kind: FlowKind) => `/api/security/webauthn/desktop/device-${kind}`;

function messageOf(error: unknown): string {
  const reply = readFailure(error).error;
  if (reply) return reply;
  if (isHttpError(error)) return '';
  // the authenticator's refusal is told by its name; the message alone may not say so
  if (error instanceof Error) return error.name === 'NotAllowedError' ? `NotAllowedError: ${error.message}` : error.message;
  return '';
}

/** Runs the flow's ceremony; resolves on success, rejects with the text to show (after telling the server). */
export async function completeHostedFlow(kind: FlowKind, flowId: string, flowSecret: string): Promise<void> {
  try {
    const { data: options } = await centralBareApi.post(`${base(kind)}-options`, { flowId, flowSecret });
    const credential = await authenticate(options);
    await centralBareApi.post(`${base(kind)}-verify`, { flowId, flowSecret, credential });
  } catch (error) {
    const message = messageOf(error);
    await centralBareApi.post(`${base(kind)}-fail`, { flowId, flowSecret, error: message || DEVICE_TEXTS.verifyFailed }).catch(() => {});
    throw new Error(hostedFailureText(message, DEVICE_TEXTS.verifyFailed, DEVICE_TEXTS.cancelled), { cause: error });
  }
}
