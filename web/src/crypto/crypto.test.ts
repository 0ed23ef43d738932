import { afterEach, describe, expect, it, vi } from 'vitest';
import * as svc from '../../../tests/service/lib/dmcrypto.mjs';
import {
  buildPreviewPlaintext,
  clearDerivedKeys,
  DECRYPT_CHUNK,
  DECRYPT_SLICE_MS,
  decryptDirectMessage,
  decryptDirectMessages,
  decryptGroupMessage,
  DM_ERRORS,
  encryptDirectMessage,
  encryptFormat1,
  encryptFormat2,
  encryptGroupMessage,
  groupMessageKeyVersion,
  newConversationSecret,
  newPrivateKey,
  openPreviewEnvelope,
  payloadFormat,
  previewOf,
  previewSenderName,
  publicKeyOf,
  readGroupKeys,
  sealPreviewEnvelope,
  unwrapConversationSecret,
  wrapConversationSecret,
  wrapForDevices,
} from './index';
import { sharedSecret } from './keys';

const C = 'conv-7f3a';
const NOW = 1_765_000_000_123;
const hex = (text: string) => Uint8Array.from(Buffer.from(text, 'hex'));
const b64 = (bytes: Uint8Array) => Buffer.from(bytes).toString('base64');

function device() {
  const privateKey = newPrivateKey();
  return { privateKey, publicKey: publicKeyOf(privateKey) };
}

afterEach(() => {
  vi.restoreAllMocks();
  clearDerivedKeys();
});

describe('X25519', () => {
  it('gives the RFC 7748 section 6.1 values', () => {
    const alicePriv = hex('77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a');
    const bobPub = hex('de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f');
    expect(Buffer.from(publicKeyOf(b64(alicePriv)), 'base64').toString('hex')).toBe(
      '8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a',
    );
    expect(Buffer.from(sharedSecret(alicePriv, bobPub) ?? []).toString('hex')).toBe(
      '4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742',
    );
  });

  it('registers the public key node:crypto computes from the stored private key', () => {
    const { privateKey, publicKey } = device();
    expect(publicKey).toBe(svc.publicKeyOf(privateKey));
  });
});

describe('each record, both ways between the client and an independent implementation', () => {
  const secret = svc.newConversationSecret();

  it('wrapped conversation secret', async () => {
    const bob = svc.newDeviceKeys();
    const sent = await wrapConversationSecret(secret, bob.publicKey, { conversationId: C, keyVersion: 3 });
    expect(typeof sent).toBe('string');
    expect(Object.keys(JSON.parse(sent))).toEqual(['v', 'epk', 'iv', 'ciphertext']);
    expect(svc.unwrapSecret(sent, bob.privateKey, { conversationId: C, keyVersion: 3 })).toBe(secret);

    const phone = svc.newDeviceKeys();
    const list = await wrapForDevices(secret, [{ id: 'd-bob', dmPublicKey: bob.publicKey }, { id: 'd-phone', dmPublicKey: phone.publicKey }], {
      conversationId: C,
      keyVersion: 1,
    });
    expect(list.map((k) => k.deviceId)).toEqual(['d-bob', 'd-phone']);
    expect(svc.unwrapSecret(list[1].wrappedConversationSecret, phone.privateKey, { conversationId: C, keyVersion: 1 })).toBe(secret);

    const mine = device();
    const record = svc.wrapSecret(secret, mine.publicKey, { conversationId: C, keyVersion: 3 });
    for (const form of [record, JSON.stringify(record)]) {
      await expect(unwrapConversationSecret(form, mine.privateKey, { conversationId: C, keyVersion: 3 })).resolves.toEqual({
        ok: true,
        secret,
      });
    }
  });

  it('format 2, including the empty text', async () => {
    for (const text of ['hello', 'ünï 🙂 text', '']) {
      const payload = await encryptFormat2(text, C, { secret, version: 2 }, NOW);
      const record = JSON.parse(payload);
      expect(record).toMatchObject({ v: 2, alg: 'aes-256-gcm', kid: 2, createdAt: Math.floor(NOW / 1000) });
      expect(Buffer.from(record.iv, 'base64')).toHaveLength(12);
      expect(Buffer.from(record.ciphertext, 'base64')).toHaveLength(Buffer.byteLength(text) + 16);
      expect(svc.decryptV2(payload, { conversationId: C, secret })).toBe(text);

      const theirs = svc.encryptV2(text, { conversationId: C, secret, kid: 2 });
      const lookup = vi.fn((kid: number) => (kid === 2 ? secret : null));
      await expect(decryptDirectMessage(theirs, C, lookup)).resolves.toEqual({ ok: true, text, format: 2 });
      expect(lookup).toHaveBeenCalledWith(2);
    }
  });

  it('format 1', async () => {
    const payload = await encryptFormat1('legacy', C, NOW);
    expect(JSON.parse(payload)).toMatchObject({ nonce: NOW, timestamp: Math.floor(NOW / 1000) });
    expect(svc.decryptV1(payload, { conversationId: C })).toBe('legacy');
    const theirs = svc.encryptV1('legacy', { conversationId: C });
    await expect(decryptDirectMessage(theirs, C, () => null)).resolves.toEqual({ ok: true, text: 'legacy', format: 1 });
  });

  it('group message', async () => {
    const keyMaterial = svc.newGroupKeyMaterial();
    const keys = readGroupKeys({ keys: [{ keyVersion: 4, keyMaterial }] });
    const sent = await encryptGroupMessage('to the group', keys, 4, NOW);
    expect(sent.keyVersion).toBe(4);
    expect(svc.decryptGroup(sent.encryptedPayload, { keyMaterial })).toBe('to the group');
    const theirs = svc.encryptGroup('from the group', { keyMaterial });
    await expect(decryptGroupMessage(theirs, new Map([[4, keyMaterial]]), 4)).resolves.toEqual({ ok: true, text: 'from the group' });
  });

  it('notification preview envelope', async () => {
    const phone = svc.newDeviceKeys();
    const plaintext = buildPreviewPlaintext({ conversationId: C, senderId: 'u-alice', displayName: 'Alice B', username: 'alice', text: ' hi ', nowMs: NOW });
    const envelope = await sealPreviewEnvelope(plaintext, { id: 'dev-bob', notificationPublicKey: phone.publicKey });
    expect(envelope.deviceId).toBe('dev-bob');
    expect(svc.openPreview(envelope.encryptedPayload, { deviceId: 'dev-bob', notificationPrivateKey: phone.privateKey })).toEqual({
      type: 'dm_message',
      conversationId: C,
      senderId: 'u-alice',
      senderDisplayName: 'Alice B - @alice',
      preview: 'hi',
      createdAt: Math.floor(NOW / 1000),
    });

    const mine = device();
    const theirs = svc.sealPreview(plaintext, { deviceId: 'dev-me', notificationPublicKey: mine.publicKey });
    await expect(
      openPreviewEnvelope(theirs.encryptedPayload, { deviceId: 'dev-me', notificationPrivateKey: mine.privateKey, conversationId: C }),
    ).resolves.toEqual(plaintext);
  });
});

describe('hostile records fail with their error and never throw', () => {
  const secret = svc.newConversationSecret();
  const me = device();
  const other = device();
  const v2 = () => svc.encryptV2('secret text', { conversationId: C, secret, kid: 1 });
  const v1 = () => svc.encryptV1('secret text', { conversationId: C });
  const lookup = (kid: number) => (kid === 1 ? secret : null);

  const messages: { name: string; payload: () => string; conversationId?: string; error: string }[] = [
    { name: 'flipped bit, format 2', payload: () => svc.tamper(v2(), 'flipBit'), error: DM_ERRORS.decryptFailed },
    { name: 'flipped bit, format 1', payload: () => svc.tamper(v1(), 'flipBit'), error: DM_ERRORS.decryptFailed },
    { name: 'ciphertext shorter than its tag', payload: () => svc.tamper(v2(), 'truncate'), error: DM_ERRORS.decryptFailed },
    { name: 'format 1 shorter than its tag', payload: () => svc.tamper(v1(), 'truncate'), error: DM_ERRORS.decryptFailed },
    { name: 'wrong conversation id, format 2', payload: v2, conversationId: 'conv-other', error: DM_ERRORS.decryptFailed },
    { name: 'wrong conversation id, format 1', payload: v1, conversationId: 'conv-other', error: DM_ERRORS.decryptFailed },
    { name: 'kid 1.5', payload: () => svc.tamper(v2(), 'fractionalKid'), error: DM_ERRORS.invalidV2 },
    { name: 'format 2 without alg', payload: () => JSON.stringify({ ...JSON.parse(v2()), alg: 'aes-128-gcm' }), error: DM_ERRORS.invalidV2 },
    { name: 'a version this device lacks', payload: () => svc.encryptV2('x', { conversationId: C, secret, kid: 9 }), error: DM_ERRORS.noKey },
    { name: 'bad base64, format 2', payload: () => svc.tamper(v2(), 'badBase64'), error: DM_ERRORS.decryptFailed },
    { name: 'bad base64, format 1', payload: () => svc.tamper(v1(), 'badBase64'), error: DM_ERRORS.decryptFailed },
    { name: 'short IV', payload: () => JSON.stringify({ ...JSON.parse(v2()), iv: 'AAAA' }), error: DM_ERRORS.decryptFailed },
    { name: 'JSON array', payload: () => '[1,2]', error: DM_ERRORS.invalidV1 },
    { name: 'JSON text', payload: () => '"content"', error: DM_ERRORS.invalidV1 },
    { name: 'JSON null', payload: () => 'null', error: DM_ERRORS.invalidV1 },
    { name: 'not JSON', payload: () => '{"v":2,', error: DM_ERRORS.invalidV1 },
    { name: 'format 1 with empty content', payload: () => JSON.stringify({ ...JSON.parse(v1()), content: '' }), error: DM_ERRORS.invalidV1 },
    { name: 'invalid UTF-8 plaintext', payload: () => svc.encryptV2('x', { conversationId: C, secret, kid: 1 }).replace(/"ciphertext":"[^"]*"/, `"ciphertext":"${invalidUtf8()}"`), error: DM_ERRORS.decryptFailed },
  ];

  function invalidUtf8(): string {
    // A genuine encryption of the bytes FF FE under the same key, so only the UTF-8 check can refuse it.
    const record = JSON.parse(v2());
    const key = svc.messageKeyV2(secret, C);
    const sealed = svc.aesGcmSeal(key, Buffer.from([0xff, 0xfe]), Buffer.from(record.iv, 'base64'));
    return sealed.ciphertext;
  }

  it.each(messages)('direct message: $name', async ({ payload, conversationId, error }) => {
    const result = await decryptDirectMessage(payload(), conversationId ?? C, lookup);
    expect(result).toMatchObject({ ok: false, error });
  });

  it('in one list with good messages, each answers as it would alone, in order', async () => {
    const cases = messages.filter((m) => m.conversationId === undefined);
    const payloads = cases.flatMap((m) => [m.payload(), v2()]);
    const results = await decryptDirectMessages(payloads, C, lookup);
    expect(results).toHaveLength(payloads.length);
    cases.forEach(({ error }, i) => {
      expect(results[2 * i]).toMatchObject({ ok: false, error });
      expect(results[2 * i + 1]).toEqual({ ok: true, text: 'secret text', format: 2 });
    });
  });

  it('a failing key lookup reads as no key', async () => {
    const result = await decryptDirectMessage(v2(), C, () => Promise.reject(new Error('offline')));
    expect(result).toEqual({ ok: false, error: DM_ERRORS.noKey, format: 2 });
  });

  const wrapped = () => svc.wrapSecret(secret, me.publicKey, { conversationId: C, keyVersion: 1 });
  const wraps: { name: string; record: () => unknown; key?: string; conversationId?: string; error: string }[] = [
    { name: 'wrong device key', record: wrapped, key: other.privateKey, error: DM_ERRORS.noKey },
    { name: 'wrong conversation id', record: wrapped, conversationId: 'conv-other', error: DM_ERRORS.noKey },
    { name: 'wrapped v 2', record: () => svc.tamper(wrapped(), 'wrapV2'), error: DM_ERRORS.unsupportedWrap },
    { name: 'all-zero epk', record: () => svc.tamper(wrapped(), 'zeroEpk'), error: DM_ERRORS.noKey },
    { name: 'flipped bit', record: () => svc.tamper(wrapped(), 'flipBit'), error: DM_ERRORS.noKey },
    { name: 'bad base64', record: () => svc.tamper(wrapped(), 'badBase64'), error: DM_ERRORS.noKey },
    { name: 'non-object JSON', record: () => '[1]', error: DM_ERRORS.noKey },
    { name: 'v 2 of another shape', record: () => ({ v: 2, sealed: 'x' }), error: DM_ERRORS.unsupportedWrap },
    { name: 'no version', record: () => ({ ...wrapped(), v: undefined }), error: DM_ERRORS.unsupportedWrap },
    { name: 'a wrapped 31-byte secret', record: () => shortSecret(), error: DM_ERRORS.noKey },
  ];

  function shortSecret() {
    // Sealed by hand: the record is valid but holds 31 bytes.
    const e = svc.newDeviceKeys();
    const shared = svc.x25519Raw(Buffer.from(e.privateKey, 'base64'), Buffer.from(me.publicKey, 'base64'));
    const sealed = svc.aesGcmSeal(svc.hkdf(shared, C, 'vantoria:dm-wrap:v1:1'), Buffer.alloc(31, 7));
    return { v: 1, epk: e.publicKey, ...sealed };
  }

  it.each(wraps)('wrapped secret: $name', async ({ record, key, conversationId, error }) => {
    const result = await unwrapConversationSecret(record(), key ?? me.privateKey, { conversationId: conversationId ?? C, keyVersion: 1 });
    expect(result).toEqual({ ok: false, error });
  });

  it('group: 31-byte key, missing key, damaged payload', async () => {
    const good = svc.newGroupKeyMaterial();
    const short = b64(new Uint8Array(31));
    const payload = svc.encryptGroup('g', { keyMaterial: good });
    await expect(decryptGroupMessage(payload, new Map([[1, short]]), 1)).resolves.toEqual({
      ok: false,
      error: 'Invalid group key length',
      text: '[Unable to decrypt message (key v1)]',
    });
    await expect(decryptGroupMessage(payload, new Map([[1, good]]), 3)).resolves.toEqual({
      ok: false,
      error: 'Missing group key v3',
      text: '[Missing group key v3]',
    });
    for (const damaged of [svc.tamper(payload, 'flipBit'), svc.tamper(payload, 'truncate'), '[]', 'nope']) {
      await expect(decryptGroupMessage(damaged, new Map([[1, good]]), 1)).resolves.toMatchObject({
        ok: false,
        text: '[Unable to decrypt message (key v1)]',
      });
    }
    await expect(encryptGroupMessage('g', new Map([[1, short]]), 1)).rejects.toThrow('Invalid group key length');
    await expect(encryptGroupMessage('g', new Map([[1, good]]), 2)).rejects.toThrow('Missing group key v2');
  });

  it('preview envelopes: another conversation, another device, another key, zero epk, bad records', async () => {
    const phone = device();
    const plaintext = buildPreviewPlaintext({ conversationId: C, senderId: 'u', username: 'alice', text: 'hi', nowMs: NOW });
    const { encryptedPayload } = svc.sealPreview(plaintext, { deviceId: 'dev-me', notificationPublicKey: phone.publicKey });
    const ctx = { deviceId: 'dev-me', notificationPrivateKey: phone.privateKey };
    await expect(openPreviewEnvelope(encryptedPayload, { ...ctx, conversationId: C })).resolves.toEqual(plaintext);
    const refused: [string, unknown, typeof ctx & { conversationId?: string }][] = [
      ['another conversation', encryptedPayload, { ...ctx, conversationId: 'conv-other' }],
      ['another device', encryptedPayload, { ...ctx, deviceId: 'dev-other' }],
      ['another key', encryptedPayload, { ...ctx, notificationPrivateKey: other.privateKey }],
      ['all-zero epk', svc.tamper(encryptedPayload, 'zeroEpk'), ctx],
      ['v 2', svc.tamper(encryptedPayload, 'wrapV2'), ctx],
      ['flipped bit', svc.tamper(encryptedPayload, 'flipBit'), ctx],
      ['not JSON', 'garbage', ctx],
      ['a bad private key', encryptedPayload, { ...ctx, notificationPrivateKey: 'not-base64' }],
    ];
    for (const [name, payload, context] of refused) {
      await expect(openPreviewEnvelope(payload, context), name).resolves.toBeNull();
    }
    const notAPreview = svc.sealPreview({ type: 'other', conversationId: C }, { deviceId: 'dev-me', notificationPublicKey: phone.publicKey });
    await expect(openPreviewEnvelope(notAPreview.encryptedPayload, ctx)).resolves.toBeNull();
  });
});

describe('sending and recognition', () => {
  it('sends format 2 with a key and format 1 without, answering the format it read', async () => {
    const secret = newConversationSecret();
    const key = { secret, version: 1 };
    const withKey = await encryptDirectMessage('a', C, key);
    const without = await encryptDirectMessage(null, C, null);
    expect([withKey.format, payloadFormat(withKey.encryptedPayload)]).toEqual([2, 2]);
    expect([without.format, payloadFormat(without.encryptedPayload)]).toEqual([1, 1]);
    await expect(decryptDirectMessage(without.encryptedPayload, C, () => secret)).resolves.toEqual({ ok: true, text: '', format: 1 });
    await expect(decryptDirectMessage('', C, () => null)).resolves.toEqual({ ok: true, text: '', format: null });
    expect(payloadFormat(svc.tamper(withKey.encryptedPayload, 'fractionalKid'))).toBeNull();
  });

  it('derives a conversation key once for many messages', async () => {
    const secret = newConversationSecret();
    const payloads = await Promise.all(['a', 'b', 'c'].map((t) => encryptFormat2(t, C, { secret, version: 1 })));
    clearDerivedKeys();
    const derive = vi.spyOn(crypto.subtle, 'deriveKey');
    for (const p of payloads) await decryptDirectMessage(p, C, () => secret);
    expect(derive).toHaveBeenCalledTimes(1);
  });

  // 120 messages: chunks of 50, 50 and 20; a clock that jumps makes every chunk boundary due for a pause
  it.each([
    ['a clock that stands still', 0, 0],
    ['a clock that jumps past the slice', DECRYPT_SLICE_MS + 1, Math.ceil(120 / DECRYPT_CHUNK) - 1],
  ])('a list over two key versions asks each version once and pauses between slices: %s', async (_, step, pauses) => {
    const secrets = [newConversationSecret(), newConversationSecret()];
    const payloads = await Promise.all(Array.from({ length: 120 }, (_, i) => encryptFormat2(`m${i}`, C, { secret: secrets[i % 2], version: 1 + (i % 2) })));
    let now = 0;
    vi.spyOn(performance, 'now').mockImplementation(() => (now += step));
    const lookup = vi.fn((kid: number) => secrets[kid - 1] ?? null);
    const pause = vi.fn(() => Promise.resolve());
    const results = await decryptDirectMessages(payloads, C, lookup, pause);
    expect(results.map((r) => (r.ok ? r.text : r.error))).toEqual(payloads.map((_, i) => `m${i}`));
    expect(lookup.mock.calls.map(([kid]) => kid).sort()).toEqual([1, 2]);
    expect(pause).toHaveBeenCalledTimes(pauses);
  });

  it('reads the group key version from key_version, keyVersion, else 1', () => {
    expect(groupMessageKeyVersion({ key_version: 3, keyVersion: 2 })).toBe(3);
    expect(groupMessageKeyVersion({ keyVersion: 2 })).toBe(2);
    expect(groupMessageKeyVersion({})).toBe(1);
  });
});

describe('preview texts', () => {
  it.each([
    ['Alice', 'alice', '@alice'],
    ['Alice B', 'alice', 'Alice B - @alice'],
    [null, 'alice', '@alice'],
    ['Alice', null, 'New message'],
    [null, null, 'New message'],
  ])('display %s, user %s → %s', (display, user, expected) => {
    expect(previewSenderName(display, user)).toBe(expected);
  });

  it('trims, cuts at 200 characters without splitting a pair, and names attachments', () => {
    expect(previewOf('  ')).toBe('(attachment)');
    expect(previewOf(null)).toBe('(attachment)');
    expect(previewOf(`  ${'x'.repeat(250)}  `)).toBe('x'.repeat(200));
    expect(previewOf('🙂'.repeat(201))).toBe('🙂'.repeat(200));
  });
});
