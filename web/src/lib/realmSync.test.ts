import { createCipheriv, createHash } from 'node:crypto';
import { describe, expect, it, vi } from 'vitest';
import { createListUploader, decryptList, encryptList, readEncryptedList, readSyncRecord, type SyncRecord } from './realmSync';

const record: SyncRecord = {
  servers: [{ url: 'http://127.0.0.1:4200', name: 'Test Realm', token: 'realm-token' }],
  layout: [{ type: 'server', url: 'http://127.0.0.1:4200' }],
  folders: [],
};

/** The same sealing done independently with Node's cipher: SHA-256 key, 12-byte IV, tag appended. */
function referenceSeal(value: unknown, syncKey: string, iv: Buffer) {
  const key = createHash('sha256').update(syncKey, 'utf8').digest();
  const cipher = createCipheriv('aes-256-gcm', key, iv);
  const body = Buffer.concat([cipher.update(JSON.stringify(value), 'utf8'), cipher.final(), cipher.getAuthTag()]);
  return { payload: body.toString('base64'), iv: iv.toString('base64') };
}

describe('list encryption', () => {
  it('matches an independent AES-GCM sealing and opens again', async () => {
    const iv = Buffer.from('000102030405060708090a0b', 'hex');
    const sealed = await encryptList(record, 'sync-key-1', new Uint8Array(iv));
    expect(sealed).toEqual(referenceSeal(record, 'sync-key-1', iv));
    expect(await decryptList(sealed, 'sync-key-1')).toEqual(record);
  });

  it('uses a fresh 12-byte IV each time', async () => {
    const a = await encryptList(record, 'k');
    const b = await encryptList(record, 'k');
    expect(Buffer.from(a.iv, 'base64')).toHaveLength(12);
    expect(a.iv).not.toBe(b.iv);
    expect(a.payload).not.toBe(b.payload);
  });

  it('refuses a wrong key and damaged data', async () => {
    const sealed = await encryptList(record, 'right');
    await expect(decryptList(sealed, 'wrong')).rejects.toBeDefined();
    const damaged = { ...sealed, payload: Buffer.from('x'.repeat(40)).toString('base64') };
    await expect(decryptList(damaged, 'right')).rejects.toBeDefined();
  });

  it.each([
    [[{ url: 'a' }], { servers: [{ url: 'a' }], layout: null, folders: null }],
    [{ servers: [], layout: [1], folders: 'x' }, { servers: [], layout: [1], folders: null }],
    [{ servers: 'x' }, null],
    [{ layout: [] }, null],
    ['text', null],
    [null, null],
  ])('reads the record in %j', (value, expected) => {
    expect(readSyncRecord(value)).toEqual(expected);
  });

  it.each([
    [{ payload: 'p', iv: 'i' }, { payload: 'p', iv: 'i' }],
    [{}, null],
    [{ payload: 'p' }, null],
    [{ payload: '', iv: '' }, null],
    [null, null],
  ])('reads the server reply %j', (reply, expected) => {
    expect(readEncryptedList(reply)).toEqual(expected);
  });
});

describe('list uploader', () => {
  function setup(key: string | null = 'k') {
    vi.useFakeTimers();
    const send = vi.fn(async () => {});
    const encrypt = vi.fn(async (r: SyncRecord) => ({ payload: JSON.stringify(r), iv: 'iv' }));
    const uploader = createListUploader({ send, syncKey: () => key, encrypt });
    return { send, uploader };
  }
  const withName = (name: string): SyncRecord => ({ servers: [{ url: name }], layout: [], folders: [] });

  it('sends once, with the last record, 2 s after the last of several changes', async () => {
    const { send, uploader } = setup();
    uploader.release();
    uploader.schedule(withName('a'));
    await vi.advanceTimersByTimeAsync(1_500);
    uploader.schedule(withName('b'));
    await vi.advanceTimersByTimeAsync(1_500);
    uploader.schedule(withName('c'));
    await vi.advanceTimersByTimeAsync(1_999);
    expect(send).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(send).toHaveBeenCalledTimes(1);
    expect(JSON.parse((send.mock.calls[0] as unknown as [{ payload: string }])[0].payload)).toEqual(withName('c'));
    vi.useRealTimers();
  });

  it('sends nothing while held (before a load succeeded, or after one failed)', async () => {
    const { send, uploader } = setup();
    uploader.schedule(withName('a'));
    await vi.advanceTimersByTimeAsync(5_000);
    uploader.release();
    uploader.schedule(withName('b'));
    uploader.hold();
    await vi.advanceTimersByTimeAsync(5_000);
    expect(send).not.toHaveBeenCalled();
    vi.useRealTimers();
  });

  it('sends nothing without a sync key, and survives a failed send', async () => {
    const none = setup(null);
    none.uploader.release();
    none.uploader.schedule(withName('a'));
    await vi.advanceTimersByTimeAsync(2_000);
    expect(none.send).not.toHaveBeenCalled();

    const failing = setup();
    failing.send.mockRejectedValueOnce(new Error('offline'));
    failing.uploader.release();
    failing.uploader.schedule(withName('a'));
    await vi.advanceTimersByTimeAsync(2_000);
    failing.uploader.schedule(withName('b'));
    await vi.advanceTimersByTimeAsync(2_000);
    expect(failing.send).toHaveBeenCalledTimes(2);
    vi.useRealTimers();
  });
});
