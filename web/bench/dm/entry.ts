// The direct-message code paths the benchmark drives, on a page of their own.
import { sessionHooks } from '../../src/api/session';
import { DECRYPT_CHUNK, decryptDirectMessages, fromBase64 } from '../../src/crypto';
import { deviceRecord } from '../../src/devices/identity';
import { encryptOutgoing } from '../../src/dmkeys/conversationKeys';
import { getMessagesByConversation, initDMStorage, saveMessage, type StoredDMMessage } from '../../src/localdb/dmStorage';

declare global {
  interface Window {
    dmBench: typeof api;
    __longTasks: number[];
  }
}

window.__longTasks = [];
new PerformanceObserver((list) => {
  for (const e of list.getEntries()) window.__longTasks.push(e.duration);
}).observe({ type: 'longtask', buffered: true });

let payloads: string[] = [];

const api = {
  /** Hands the payloads over once, so that timed runs do not include copying them into the page. */
  setPayloads(list: string[]): void {
    payloads = list;
  },
  /** Decrypts every payload through the client's path for a list of messages; answers the time (ms). */
  async decryptAll(conversationId: string, secret: string): Promise<number> {
    const t0 = performance.now();
    const results = await decryptDirectMessages(payloads, conversationId, () => secret);
    const elapsed = performance.now() - t0;
    const bad = results.find((r) => !r.ok);
    if (bad && !bad.ok) throw new Error(bad.error);
    if (results.length !== payloads.length) throw new Error(`decrypted ${results.length}`);
    return elapsed;
  },
  /**
   * Raw AES-GCM over the same payloads with a ready key (decoding included), as many in flight at once as the
   * client has and without its pauses; answers the time (ms).
   */
  async rawAll(rawKey: string): Promise<number> {
    const key = await crypto.subtle.importKey('raw', fromBase64(rawKey)!, 'AES-GCM', false, ['decrypt']);
    const t0 = performance.now();
    for (let i = 0; i < payloads.length; i += DECRYPT_CHUNK) {
      await Promise.all(
        payloads.slice(i, i + DECRYPT_CHUNK).map((p) => {
          const { iv, ciphertext } = JSON.parse(p) as { iv: string; ciphertext: string };
          return crypto.subtle.decrypt({ name: 'AES-GCM', iv: fromBase64(iv)! }, key, fromBase64(ciphertext)!);
        }),
      );
    }
    return performance.now() - t0;
  },
  async fillDatabase(userId: string, conversationId: string, count: number): Promise<void> {
    if (!(await initDMStorage(userId))) throw new Error('database refused');
    for (let i = 0; i < count; i++) {
      const m: StoredDMMessage = {
        id: `m${i}`,
        conversationId,
        senderId: i % 2 ? 'alice' : 'bob',
        recipientId: i % 2 ? 'bob' : 'alice',
        text: `message ${i} with a little text in it`,
        messageType: 'user',
        createdAt: 1_765_000_000_000 + i * 1000,
        delivered: true,
        read: true,
      } as StoredDMMessage;
      await saveMessage(m);
    }
  },
  /** Times of reading the newest 50, `rounds` times (ms each). */
  async readNewest(conversationId: string, rounds: number): Promise<number[]> {
    const times: number[] = [];
    for (let i = 0; i < rounds; i++) {
      const t0 = performance.now();
      const page = await getMessagesByConversation(conversationId, 50);
      times.push(performance.now() - t0);
      if (page.length !== 50) throw new Error(`read ${page.length}`);
    }
    return times;
  },
  deviceRecord: () => deviceRecord(),
  useSession(token: string): void {
    sessionHooks.install({ token: () => token, refreshCentralSessionIfNeeded: async () => token, isCentralUser: () => true });
  },
  /** `count` sends in a row: payload, preview envelopes and the POST; answers each one's time (ms) and envelope counts. */
  async sends(conversationId: string, recipientUserId: string, central: string, token: string, count: number) {
    const times: number[] = [];
    const envelopes: number[] = [];
    const statuses: number[] = [];
    for (let i = 0; i < count; i++) {
      const t0 = performance.now();
      const out = await encryptOutgoing(`send ${i}`, { conversationId, recipientUserId, sender: { id: 'alice', username: 'alice' } });
      const r = await fetch(`${central}/api/dms/${encodeURIComponent(recipientUserId)}/send`, {
        method: 'POST',
        headers: { authorization: `Bearer ${token}`, 'content-type': 'application/json' },
        body: JSON.stringify({ encryptedPayload: out.encryptedPayload, notificationPreviewEnvelopes: out.notificationPreviewEnvelopes }),
      });
      await r.text();
      statuses.push(r.status);
      times.push(performance.now() - t0);
      envelopes.push(out.notificationPreviewEnvelopes.length);
    }
    return { times, envelopes, statuses };
  },
};

window.dmBench = api;
