// Passkeys of the replacement central server: credentials made by the tests
// (P-256 key pairs the service knows the public half of), request options and
// assertion checks through @simplewebauthn/server, and a software
// authenticator that answers request options the way a browser would, for
// tests that run a ceremony without one.
import { createHash, createPrivateKey, generateKeyPairSync, randomBytes, sign } from 'node:crypto';
import { generateAuthenticationOptions, verifyAuthenticationResponse } from '@simplewebauthn/server';
import { isoCBOR } from '@simplewebauthn/server/helpers';
import { fail } from './http.mjs';

const b64url = (bytes) => Buffer.from(bytes).toString('base64url');

/**
 * A new credential of `userId` for relying party `rpId`. Answers the stored record (`id`, `publicKey` as COSE,
 * `counter`) and what a test needs to act as its authenticator: the PKCS#8 private key (base64, the form
 * WebAuthn.addCredential takes) and the user handle.
 */
export function newPasskey(userId, rpId) {
  const { privateKey, publicKey } = generateKeyPairSync('ec', { namedCurve: 'P-256' });
  const jwk = publicKey.export({ format: 'jwk' });
  const cose = new Map([
    [1, 2], // kty EC2
    [3, -7], // alg ES256
    [-1, 1], // crv P-256
    [-2, Buffer.from(jwk.x, 'base64url')],
    [-3, Buffer.from(jwk.y, 'base64url')],
  ]);
  const id = b64url(randomBytes(16));
  return {
    stored: { id, userId, rpId, publicKey: b64url(isoCBOR.encode(cose)), counter: 0 },
    authenticator: {
      credentialId: id,
      rpId,
      userHandle: b64url(Buffer.from(userId)),
      privateKey: privateKey.export({ format: 'der', type: 'pkcs8' }).toString('base64'),
      signCount: 0,
    },
  };
}

/** Request options for `userId`'s credentials; the challenge is kept by the caller. */
export async function requestOptions(server, userId) {
  return generateAuthenticationOptions({
    rpID: server.config.webauthnRpId,
    userVerification: 'preferred',
    allowCredentials: server.data.passkeys.filter((p) => p.userId === userId).map((p) => ({ id: p.id })),
  });
}

function originOf(response) {
  try {
    return JSON.parse(Buffer.from(response?.response?.clientDataJSON ?? '', 'base64url').toString()).origin;
  } catch {
    return null;
  }
}

/** Checks an assertion against the kept challenge and `userId`'s credentials; fails with 400 when it does not hold. */
export async function verifyAssertion(server, userId, credential, expectedChallenge) {
  if (!expectedChallenge) fail(400, 'No challenge pending');
  const passkey = server.data.passkeys.find((p) => p.userId === userId && p.id === credential?.id);
  if (!passkey) fail(400, 'Unknown credential');
  // The hosted pages run on the client's own origin (a loopback port the service does not know in advance),
  // so any origin whose host is the relying party is accepted.
  const origin = originOf(credential);
  const rpId = server.config.webauthnRpId;
  let host = null;
  try {
    host = origin ? new URL(origin).hostname : null;
  } catch {
    host = null;
  }
  if (host !== rpId) fail(400, 'Unexpected origin');
  let result;
  try {
    result = await verifyAuthenticationResponse({
      response: credential,
      expectedChallenge,
      expectedOrigin: origin,
      expectedRPID: rpId,
      credential: { id: passkey.id, publicKey: Buffer.from(passkey.publicKey, 'base64url'), counter: passkey.counter },
      requireUserVerification: false,
    });
  } catch (e) {
    fail(400, `Passkey verification failed: ${e.message}`);
  }
  if (!result.verified) fail(400, 'Passkey verification failed');
  passkey.counter = result.authenticationInfo.newCounter;
}

/**
 * What a browser would post after `navigator.credentials.get(options)` with the authenticator `key`
 * (from newPasskey) on page `origin`.
 */
export function assertWith(key, options, origin) {
  key.signCount += 1;
  const clientDataJSON = Buffer.from(JSON.stringify({ type: 'webauthn.get', challenge: options.challenge, origin, crossOrigin: false }));
  const counter = Buffer.alloc(4);
  counter.writeUInt32BE(key.signCount);
  const authenticatorData = Buffer.concat([createHash('sha256').update(key.rpId).digest(), Buffer.from([0x05]), counter]);
  const signed = Buffer.concat([authenticatorData, createHash('sha256').update(clientDataJSON).digest()]);
  const privateKey = createPrivateKey({ key: Buffer.from(key.privateKey, 'base64'), format: 'der', type: 'pkcs8' });
  return {
    id: key.credentialId,
    rawId: key.credentialId,
    type: 'public-key',
    clientExtensionResults: {},
    response: {
      clientDataJSON: b64url(clientDataJSON),
      authenticatorData: b64url(authenticatorData),
      signature: b64url(sign('sha256', signed, privateKey)),
      userHandle: key.userHandle,
    },
  };
}

/**
 * What a browser would post after `navigator.credentials.create(options)` on page `origin` with an authenticator
 * holding `passkey` (from newPasskey, not yet known to the service): a "none" attestation of its public key.
 */
export function attestWith(passkey, options, origin) {
  const { authenticator: key, stored } = passkey;
  const clientDataJSON = Buffer.from(JSON.stringify({ type: 'webauthn.create', challenge: options.challenge, origin, crossOrigin: false }));
  const credentialId = Buffer.from(key.credentialId, 'base64url');
  const idLength = Buffer.alloc(2);
  idLength.writeUInt16BE(credentialId.length);
  const authData = Buffer.concat([
    createHash('sha256').update(key.rpId).digest(),
    Buffer.from([0x45]), // user present, user verified, attested credential data
    Buffer.alloc(4), // sign count 0
    Buffer.alloc(16), // AAGUID
    idLength,
    credentialId,
    Buffer.from(stored.publicKey, 'base64url'),
  ]);
  const attestationObject = isoCBOR.encode(new Map([['fmt', 'none'], ['attStmt', new Map()], ['authData', authData]]));
  return {
    id: key.credentialId,
    rawId: key.credentialId,
    type: 'public-key',
    clientExtensionResults: {},
    response: { clientDataJSON: b64url(clientDataJSON), attestationObject: b64url(attestationObject), transports: ['internal'] },
  };
}
