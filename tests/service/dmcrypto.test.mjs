import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import * as dm from './lib/dmcrypto.mjs';

const hex = (text) => Buffer.from(text, 'hex');
const C = 'conv-1';

describe('the service as a device: wire formats on node:crypto', () => {
  test('X25519 gives the RFC 7748 section 6.1 values', () => {
    const alicePriv = hex('77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a');
    const bobPub = hex('de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f');
    assert.equal(dm.x25519PublicRaw(alicePriv).toString('hex'), '8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a');
    assert.equal(dm.x25519Raw(alicePriv, bobPub).toString('hex'), '4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742');
  });

  test('a wrapped secret opens only for its device, conversation and version', () => {
    const bob = dm.newDeviceKeys();
    const eve = dm.newDeviceKeys();
    const secret = dm.newConversationSecret();
    const wrapped = dm.wrapSecret(secret, bob.publicKey, { conversationId: C, keyVersion: 1 });
    assert.deepEqual(Object.keys(wrapped), ['v', 'epk', 'iv', 'ciphertext']);
    assert.equal(dm.unwrapSecret(JSON.stringify(wrapped), bob.privateKey, { conversationId: C, keyVersion: 1 }), secret);
    assert.equal(dm.unwrapSecret(wrapped, bob.privateKey, { conversationId: C, keyVersion: 1 }), secret);
    assert.throws(() => dm.unwrapSecret(wrapped, eve.privateKey, { conversationId: C, keyVersion: 1 }));
    assert.throws(() => dm.unwrapSecret(wrapped, bob.privateKey, { conversationId: 'conv-2', keyVersion: 1 }));
    assert.throws(() => dm.unwrapSecret(wrapped, bob.privateKey, { conversationId: C, keyVersion: 2 }));
    for (const how of ['wrapV2', 'zeroEpk', 'flipBit', 'truncate', 'badBase64']) {
      assert.throws(() => dm.unwrapSecret(dm.tamper(wrapped, how), bob.privateKey, { conversationId: C, keyVersion: 1 }), how);
    }
  });

  test('messages of each format read back, and a damaged or misplaced one does not', () => {
    const secret = dm.newConversationSecret();
    const keyMaterial = dm.newGroupKeyMaterial();
    const cases = [
      { write: () => dm.encryptV2('héllo', { conversationId: C, secret, kid: 1 }), read: (p, c = C) => dm.decryptV2(p, { conversationId: c, secret }) },
      { write: () => dm.encryptV1('héllo', { conversationId: C }), read: (p, c = C) => dm.decryptV1(p, { conversationId: c }) },
      { write: () => dm.encryptGroup('héllo', { keyMaterial }), read: (p) => dm.decryptGroup(p, { keyMaterial }) },
    ];
    for (const { write, read } of cases) {
      const payload = write();
      assert.equal(read(payload), 'héllo');
      assert.ok(!payload.includes('héllo'));
      for (const how of ['flipBit', 'truncate', 'badBase64']) assert.throws(() => read(dm.tamper(payload, how)), how);
    }
    assert.throws(() => cases[0].read(cases[0].write(), 'conv-2'));
    assert.throws(() => cases[1].read(cases[1].write(), 'conv-2'));
    assert.throws(() => dm.encryptGroup('x', { keyMaterial: dm.b64(Buffer.alloc(31)) }), /Invalid group key length/);
  });

  test('a preview envelope opens only on its device', () => {
    const phone = dm.newDeviceKeys();
    const plaintext = { type: 'dm_message', conversationId: C, senderId: 'u1', senderDisplayName: '@alice', preview: 'hi', createdAt: 1 };
    const envelope = dm.sealPreview(plaintext, { deviceId: 'd1', notificationPublicKey: phone.publicKey });
    assert.equal(envelope.deviceId, 'd1');
    assert.equal(typeof envelope.encryptedPayload, 'string');
    assert.deepEqual(dm.openPreview(envelope.encryptedPayload, { deviceId: 'd1', notificationPrivateKey: phone.privateKey }), plaintext);
    assert.throws(() => dm.openPreview(envelope.encryptedPayload, { deviceId: 'd2', notificationPrivateKey: phone.privateKey }));
  });
});
