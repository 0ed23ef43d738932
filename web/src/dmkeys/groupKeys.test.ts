import { afterEach, describe, expect, it } from 'vitest';
import * as svc from '../../../tests/service/lib/dmcrypto.mjs';
import { serveWith, stopServing } from '../api/testing/serve';
import { decryptFromGroup, dropGroupKeys, encryptForGroup } from './groupKeys';

afterEach(() => {
  stopServing();
  dropGroupKeys();
});

describe('group keys', () => {
  it('load once per group, reload after a rotation, and read each message with its own version', async () => {
    const keys = [{ keyVersion: 1, keyMaterial: svc.newGroupKeyMaterial() }];
    const server = serveWith(() => ({ body: { keys } }));
    const old = svc.encryptGroup('before', { keyMaterial: keys[0].keyMaterial });
    expect(await decryptFromGroup('g1', { encrypted_payload: old, key_version: 1 })).toEqual({ ok: true, text: 'before' });
    expect(await decryptFromGroup('g1', { encrypted_payload: old, keyVersion: 2 })).toMatchObject({ ok: false, text: '[Missing group key v2]' });
    expect(server.seen).toHaveLength(1);

    keys.push({ keyVersion: 2, keyMaterial: svc.newGroupKeyMaterial() });
    dropGroupKeys('g1');
    const sent = await encryptForGroup('g1', 2, 'after');
    expect(sent.keyVersion).toBe(2);
    expect(svc.decryptGroup(sent.encryptedPayload, { keyMaterial: keys[1].keyMaterial })).toBe('after');
    expect(await decryptFromGroup('g1', { encrypted_payload: old })).toEqual({ ok: true, text: 'before' });
    expect(server.seen).toHaveLength(2);
    await expect(encryptForGroup('g1', 3, 'x')).rejects.toThrow('Missing group key v3');
  });
});
