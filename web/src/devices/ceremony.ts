// The WebAuthn ceremonies of devices: the page's own (proof, protection) and
// the hosted pages'. Engines without WebAuthn fail at once, asking nothing.
import { browserSupportsWebAuthn, startAuthentication, type PublicKeyCredentialRequestOptionsJSON } from '@simplewebauthn/browser';
import { stepOptions, stepVerify, type Device, type InPageStep } from './api';

/** Runs an authentication ceremony with the server's options, passed on unchanged. */
export async function authenticate(options: PublicKeyCredentialRequestOptionsJSON): Promise<unknown> {
  if (!browserSupportsWebAuthn()) throw new Error('');
  return startAuthentication({ optionsJSON: options });
}

/** Options, ceremony and verification of one in-page step of device `id`. */
export async function runInPageStep(id: string, step: InPageStep): Promise<Device | null> {
  if (!browserSupportsWebAuthn()) throw new Error('');
  const options = await stepOptions(id, step);
  return stepVerify(id, step, await authenticate(options));
}

const CANCELLED = /timed out|not allowed|NotAllowedError/i;

/** The text a hosted page shows for a failed ceremony. */
export function hostedFailureText(message: string, fallback: string, cancelled: string): string {
  if (!message.trim()) return fallback;
  return CANCELLED.test(message) ? cancelled : message;
}
