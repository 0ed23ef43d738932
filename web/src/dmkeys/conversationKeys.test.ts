import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as svc from '../../../tests/service/lib/dmcrypto.mjs';
import { serveWith, stopServing } from '../api/testing/serve';
import type { SeenRequest } from '../api/testing/fakeHttp';
import { DM_ERRORS } from '../crypto';
import { MemoryStorage } from '../lib/memoryStorage.testutil';
import { STORAGE_KEYS } from '../lib/storageKeys';

type Keys = typeof import('./conversationKeys');
let keys: Keys;
let local: MemoryStorage;

const C = 'conv-1';
const SYNC = 'sync-key';
const bob = svc.newDeviceKeys();

interface FakeDevice {
  id: string;
  userId: string;
  dmTrustState: string;
  dmPublicKey: string;
  pushCapable?: boolean;
  notificationPublicKey?: string;
}

/** The central server's key rules for one conversation of alice and bob. */
function fakeCentral(devices: FakeDevice[]) {
  const state = { activeKeyVersion: null as number | null, wrapped: new Map<string, Map<number, unknown>>(), onPost: null as null | (() => void) };
  const trusted = () => devices.filter((d) => d.dmTrustState === 'trusted');
  const server = serveWith((req: SeenRequest) => {
    const path = new URL(req.url).pathname;
    if (!path.startsWith(`/api/dms/conversations/${C}/`)) return { status: 404, body: { error: 'Conversation not found' } };
    if (path.endsWith('/key-manifest')) {
      return {
        body: {
          conversationId: C,
          activeKeyVersion: state.activeKeyVersion,
          participantUserIds: ['alice', 'bob'],
          devices: devices.map((d) => ({ ...d, hasWrappedKeyVersions: [...(state.wrapped.get(d.id)?.keys() ?? [])] })),
        },
      };
    }
    if (path.endsWith('/keys/me')) {
      const mine = state.wrapped.get(local.getItem(STORAGE_KEYS.deviceId)!) ?? new Map();
      return { body: { keys: [...mine].map(([keyVersion, wrappedConversationSecret]) => ({ keyVersion, wrappedConversationSecret })) } };
    }
    if (path.endsWith('/keys') && req.method === 'POST') {
      state.onPost?.();
      const { keyVersion, wrappedKeys } = req.body as { keyVersion: number; wrappedKeys: { deviceId: string; wrappedConversationSecret: unknown }[] };
      if (!['alice', 'bob'].every((u) => trusted().some((d) => d.userId === u))) return { status: 409, body: { code: 'DM_V2_PARTICIPANT_UNREADY' } };
      if (state.activeKeyVersion !== null && (keyVersion !== state.activeKeyVersion || wrappedKeys.some((w) => state.wrapped.get(w.deviceId)?.has(keyVersion)))) {
        return { status: 409, body: { error: 'exists', code: 'DM_KEY_VERSION_EXISTS' } };
      }
      state.activeKeyVersion = keyVersion;
      for (const w of wrappedKeys) {
        if (!state.wrapped.has(w.deviceId)) state.wrapped.set(w.deviceId, new Map());
        state.wrapped.get(w.deviceId)!.set(keyVersion, w.wrappedConversationSecret);
      }
      return { status: 201, body: { ok: true } };
    }
    return { status: 404, body: { error: `unknown ${path}` } };
  });
  /** As another device would: a secret of version v wrapped for the listed devices. */
  const shareAs = (secret: string, version: number, to: FakeDevice[]) => {
    state.activeKeyVersion = version;
    for (const d of to) {
      if (!state.wrapped.has(d.id)) state.wrapped.set(d.id, new Map());
      state.wrapped.get(d.id)!.set(version, JSON.stringify(svc.wrapSecret(secret, d.dmPublicKey, { conversationId: C, keyVersion: version })));
    }
  };
  const posts = () => server.seen.filter((r) => r.method === 'POST');
  const asked = (suffix: string) => server.seen.filter((r) => new URL(r.url).pathname.endsWith(suffix)).length;
  return { state, server, shareAs, posts, asked };
}

beforeEach(async () => {
  local = new MemoryStorage();
  vi.stubGlobal('localStorage', local);
  globalThis.indexedDB = new IDBFactory();
  vi.resetModules();
  keys = await import('./conversationKeys');
});
afterEach(() => {
  stopServing();
  vi.unstubAllGlobals();
});

async function alice(trust = 'trusted'): Promise<FakeDevice> {
  const { deviceRecord } = await import('../devices/identity');
  const r = deviceRecord('Chrome/1');
  return { id: r.deviceId, userId: 'alice', dmTrustState: trust, dmPublicKey: r.dmPublicKey };
}
const bobDevice = (trust = 'trusted', id = 'bob-1', keys = bob): FakeDevice => ({ id, userId: 'bob', dmTrustState: trust, dmPublicKey: keys.publicKey });
const secretOfBob = (central: ReturnType<typeof fakeCentral>, id = 'bob-1', k = bob) =>
  svc.unwrapSecret(central.state.wrapped.get(id)!.get(1), k.privateKey, { conversationId: C, keyVersion: 1 });

describe('the key for sending', () => {
  it('pending sends format 1 without asking for a secret; once both are ready the first secret makes format 2 that Node reads', async () => {
    const me = await alice();
    const devices = [me, bobDevice('untrusted')];
    const central = fakeCentral(devices);
    const ctx = { conversationId: C, recipientUserId: 'bob', sender: { id: 'alice', username: 'alice' } };
    const pending = await keys.encryptOutgoing('hello', ctx);
    expect(pending.format).toBe(1);
    expect(svc.decryptV1(pending.encryptedPayload, { conversationId: C })).toBe('hello');
    expect(central.posts()).toHaveLength(0);
    expect(await keys.conversationState(C)).toBe('pending');

    devices[1].dmTrustState = 'trusted';
    const sent = await keys.encryptOutgoing('hello', ctx);
    expect(sent.format).toBe(2);
    expect(sent.encryptedPayload).not.toContain('hello');
    const body = central.posts()[0].body as { sourceDeviceId: string; keyVersion: number; wrappedKeys: { wrappedConversationSecret: unknown }[] };
    expect(body.sourceDeviceId).toBe(me.id);
    expect(body.keyVersion).toBe(1);
    expect(body.wrappedKeys.every((w) => typeof w.wrappedConversationSecret === 'string')).toBe(true);
    const secret = secretOfBob(central);
    expect(svc.decryptV2(sent.encryptedPayload, { conversationId: C, secret })).toBe('hello');
    expect(local.getItem(`vantoria.dm-conversation-secret.${C}.1`)).toBe(secret);
    expect(await keys.conversationState(C)).toBe('synced');
  });

  it('the server refusing the first secret as unready leaves format 1', async () => {
    const me = await alice();
    const devices = [me, bobDevice()];
    const central = fakeCentral(devices);
    central.state.onPost = () => void (devices[1].dmTrustState = 'revoked'); // bob's device went away meanwhile
    expect(await keys.keyForSending(C)).toBeNull();
    expect(central.posts()).toHaveLength(1);
    expect(local.length).toBe(3); // the identity (id and two keys) only: no secret cached
  });

  it('losing the race for the first secret reads the manifest again and sends with the winner secret', async () => {
    const me = await alice();
    const devices = [me, bobDevice()];
    const central = fakeCentral(devices);
    const winner = svc.newConversationSecret();
    central.state.onPost = () => {
      central.state.onPost = null;
      central.shareAs(winner, 1, devices); // bob's client got there first
    };
    const key = await keys.keyForSending(C);
    expect(key).toEqual({ secret: winner, version: 1 });
    expect(central.asked('/key-manifest')).toBe(2);
    const payload = (await keys.encryptOutgoing('hi', { conversationId: C, recipientUserId: 'bob', sender: { id: 'alice' } })).encryptedPayload;
    expect(svc.decryptV2(payload, { conversationId: C, secret: winner })).toBe('hi');
  });

  it('shares the active secret with a trusted device that lacks it, and only with that one', async () => {
    const me = await alice();
    const bob2 = svc.newDeviceKeys();
    const devices = [me, bobDevice(), bobDevice('trusted', 'bob-2', bob2)];
    const central = fakeCentral(devices);
    const secret = svc.newConversationSecret();
    central.shareAs(secret, 1, devices.slice(0, 2));
    await keys.keyForSending(C);
    const shares = central.posts().map((r) => (r.body as { wrappedKeys: { deviceId: string }[] }).wrappedKeys.map((w) => w.deviceId));
    expect(shares).toEqual([['bob-2']]);
    expect(secretOfBob(central, 'bob-2', bob2)).toBe(secret);
  });

  it('an active version this device cannot get fails with the text of the missing key', async () => {
    const me = await alice('untrusted');
    const devices = [me, bobDevice()];
    const central = fakeCentral(devices);
    central.shareAs(svc.newConversationSecret(), 1, [devices[1]]);
    await expect(keys.keyForSending(C)).rejects.toThrow(DM_ERRORS.noKey);
    expect(await keys.conversationState(C)).toBe('locked');
  });
});

describe('reading', () => {
  it('a locked device asks keys/me once per load for a version it lacks, then reads old messages once it holds it', async () => {
    const me = await alice('untrusted');
    const devices = [me, bobDevice()];
    const central = fakeCentral(devices);
    const secret = svc.newConversationSecret();
    central.shareAs(secret, 1, [devices[1]]);
    const payloads = ['one', 'two', 'three'].map((t) => svc.encryptV2(t, { conversationId: C, secret, kid: 1 }));
    const locked = await Promise.all(payloads.map((p) => keys.decryptIncoming(p, C, SYNC)));
    expect(locked.every((r) => !r.ok && r.error === DM_ERRORS.noKey)).toBe(true);
    await keys.decryptIncoming(payloads[0], C, SYNC);
    expect(central.asked('/keys/me')).toBe(1);

    devices[0].dmTrustState = 'trusted';
    central.shareAs(secret, 1, [devices[0]]); // another trusted device of alice re-shared
    expect(await keys.conversationState(C)).toBe('synced');
    const read = await Promise.all(payloads.map((p) => keys.decryptIncoming(p, C, SYNC)));
    expect(read.map((r) => (r.ok ? r.text : r.error))).toEqual(['one', 'two', 'three']);
    expect(central.asked('/keys/me')).toBe(2);
  });

  it('refuses without the sync key, reads format 1, and answers the format it read', async () => {
    fakeCentral([await alice()]);
    const v1 = svc.encryptV1('legacy', { conversationId: C });
    expect(await keys.decryptIncoming(v1, C, null)).toEqual({ ok: false, error: DM_ERRORS.noSyncKey, format: null });
    expect(await keys.decryptIncoming(v1, C, SYNC)).toEqual({ ok: true, text: 'legacy', format: 1 });
  });
});

describe('re-share and forgetting', () => {
  it('re-shares every stored conversation whose active secret is cached, skipping failures', async () => {
    const me = await alice();
    const bob2 = svc.newDeviceKeys();
    const devices = [me, bobDevice(), bobDevice('trusted', 'bob-2', bob2)];
    const central = fakeCentral(devices);
    const secret = svc.newConversationSecret();
    central.shareAs(secret, 1, devices.slice(0, 2));
    local.setItem(`vantoria.dm-conversation-secret.${C}.1`, secret);
    const db = await import('../localdb/dmStorage');
    await db.initDMStorage('alice');
    await db.saveConversation({ id: 'gone', lastMessageAt: 2 } as never);
    await db.saveConversation({ id: C } as never);
    await keys.reshareAllConversations();
    expect(central.posts()).toHaveLength(1);
    expect(secretOfBob(central, 'bob-2', bob2)).toBe(secret);
  });

  it('sign-out forgets every cached secret and nothing else', async () => {
    local.setItem(`vantoria.dm-conversation-secret.${C}.1`, 'x');
    local.setItem('vantoria.dm-conversation-secret.other.3', 'y');
    local.setItem(STORAGE_KEYS.deviceId, 'kept');
    const { forgetDirectMessages } = await import('./forget');
    await forgetDirectMessages();
    expect(local.length).toBe(1);
    expect(local.getItem(STORAGE_KEYS.deviceId)).toBe('kept');
  });
});
