import { describe, expect, it } from 'vitest';
import {
  conversationSecretKey,
  devicesLackingActiveVersion,
  encryptionState,
  ENCRYPTION_STATE_TEXTS,
  firstSecretRecipients,
  previewRecipients,
  readKeyManifest,
  readMyKeys,
} from './index';

const KEY = Buffer.alloc(32, 1).toString('base64');
const dev = (id: string, userId: string, extra: Record<string, unknown> = {}) => ({
  id,
  userId,
  dmTrustState: 'trusted',
  dmPublicKey: KEY,
  hasWrappedKeyVersions: [],
  pushCapable: false,
  notificationPublicKey: null,
  ...extra,
});
const manifest = (devices: unknown[], extra: Record<string, unknown> = {}) =>
  readKeyManifest({ conversationId: 'c1', activeKeyVersion: null, devices, ...extra });

describe('key manifest rules', () => {
  it('chooses the devices of the first secret only when every participant has a trusted keyed device', () => {
    const cases: [string, unknown[], Record<string, unknown>, string[] | null][] = [
      ['both ready', [dev('a1', 'alice'), dev('b1', 'bob')], {}, ['a1', 'b1']],
      ['untrusted and revoked devices left out', [dev('a1', 'alice'), dev('a2', 'alice', { dmTrustState: 'untrusted' }), dev('b1', 'bob')], {}, ['a1', 'b1']],
      ['bob has no trusted device', [dev('a1', 'alice'), dev('b1', 'bob', { dmTrustState: 'untrusted' })], {}, null],
      ['bob is listed but has no device', [dev('a1', 'alice')], { participantUserIds: ['alice', 'bob'] }, null],
      ['a device key that is not 32 bytes', [dev('a1', 'alice'), dev('b1', 'bob', { dmPublicKey: 'AAAA' })], {}, null],
      ['no devices at all', [], {}, null],
    ];
    for (const [name, devices, extra, expected] of cases) {
      expect(firstSecretRecipients(manifest(devices, extra))?.map((d) => d.id) ?? null, name).toEqual(expected);
    }
  });

  it('finds devices lacking the active version and the encryption state of this device', () => {
    const m = manifest(
      [dev('a1', 'alice', { hasWrappedKeyVersions: [1, 2] }), dev('a2', 'alice', { hasWrappedKeyVersions: [1] }), dev('b1', 'bob', { dmTrustState: 'untrusted' })],
      { activeKeyVersion: 2 },
    );
    expect(devicesLackingActiveVersion(m).map((d) => d.id)).toEqual(['a2']);
    expect(encryptionState(m, 'a1')).toBe('synced');
    expect(encryptionState(m, 'a2')).toBe('locked');
    expect(encryptionState(m, 'unknown')).toBe('locked');
    expect(encryptionState(manifest([dev('a1', 'alice', { hasWrappedKeyVersions: [1] })]), 'a1')).toBe('pending');
    expect(ENCRYPTION_STATE_TEXTS.synced).toBe('Messages are end-to-end encrypted.');
  });

  it('sends previews to trusted push-capable devices of the recipient with a notification key', () => {
    const m = manifest([
      dev('b1', 'bob', { pushCapable: true, notificationPublicKey: KEY }),
      dev('b2', 'bob', { pushCapable: false, notificationPublicKey: KEY }),
      dev('b3', 'bob', { pushCapable: true, notificationPublicKey: null }),
      dev('b4', 'bob', { pushCapable: true, notificationPublicKey: KEY, dmTrustState: 'revoked' }),
      dev('a1', 'alice', { pushCapable: true, notificationPublicKey: KEY }),
    ]);
    expect(previewRecipients(m, 'bob')).toEqual([{ id: 'b1', notificationPublicKey: KEY }]);
  });

  it('refuses a manifest that does not fit and reads keys/me leniently', () => {
    expect(() => readKeyManifest({ activeKeyVersion: 1.5, conversationId: 'c', devices: [] })).toThrow(/key manifest/);
    expect(() => readKeyManifest(null)).toThrow(/key manifest/);
    const wrapped = { v: 1, epk: 'a', iv: 'b', ciphertext: 'c' };
    expect(readMyKeys({ keys: [{ keyVersion: 1, wrappedConversationSecret: wrapped }, { keyVersion: 'x' }, null] })).toEqual([
      { keyVersion: 1, wrappedConversationSecret: wrapped },
    ]);
    expect(readMyKeys({})).toEqual([]);
    expect(conversationSecretKey('c1', 2)).toBe('vantoria.dm-conversation-secret.c1.2');
  });
});
