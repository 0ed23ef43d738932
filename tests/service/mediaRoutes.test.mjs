// The realm's media routes, with and without a media server behind them (a
// stand-in here; tests/media joins the real one).
import assert from 'node:assert/strict';
import { afterEach, describe, test } from 'node:test';
import { bearer, call, json, serviceForTests } from './testing.mjs';

const { service, R } = await serviceForTests();
const realm = service.realms[0];

const tokenOf = async (username) => (await call(`${R}/__test/token`, json({ username }))).body.token;
const askToken = async (username, body) => call(`${R}/api/media/token`, bearer(await tokenOf(username), json(body)));

describe('media routes', () => {
  afterEach(() => {
    realm.media = null;
  });

  test('without a media server: capability off, and a token request is refused', async () => {
    const { status, body } = await call(`${R}/api/media/capabilities`);
    assert.equal(status, 200);
    assert.deepEqual(body.capability, { enabled: false, configured: false, contexts: [], publicUrl: null, liveKitFallbackContexts: [], ingress: null });
    assert.equal((await askToken('bob', { context: 'voice', channelId: 'c1' })).status, 503);
  });

  test('with one: the token names the member by realm id, in a room per context and channel', async () => {
    const minted = [];
    realm.media = {
      url: 'ws://127.0.0.1:7880',
      token: async (grant) => {
        minted.push(grant);
        return 'room-jwt';
      },
    };
    const cap = await call(`${R}/api/media/capabilities`);
    assert.equal(cap.body.capability.enabled, true);
    assert.equal(cap.body.capability.publicUrl, 'ws://127.0.0.1:7880');

    const { status, body } = await askToken('bob', { context: 'voice', channelId: 'c1' });
    assert.equal(status, 200);
    assert.deepEqual(body, {
      ok: true,
      token: 'room-jwt',
      url: 'ws://127.0.0.1:7880',
      roomName: 'voice:c1',
      identity: '2',
      publishSources: ['microphone', 'camera', 'screen_share', 'screen_share_audio'],
    });
    assert.deepEqual(minted, [{ identity: '2', room: 'voice:c1', name: 'bob' }]);

    for (const [bad, why] of [
      [{ context: 'dm', channelId: 'c1' }, 'context'],
      [{ context: 'voice' }, 'channelId'],
    ]) {
      assert.equal((await askToken('bob', bad)).status, 400, why);
    }
    assert.equal((await call(`${R}/api/media/token`, json({ context: 'voice', channelId: 'c1' }))).status, 401);
  });

  test('WHIP ingress: offered in the capability only when switched on; a stream key per request; release by id', async () => {
    realm.media = { url: 'ws://127.0.0.1:7880', token: async () => 'room-jwt' };
    assert.equal((await call(`${R}/api/media/capabilities`)).body.capability.ingress, null);
    await call(`${R}/__test/voice`, json({ ingress: 'whip' }));
    try {
      assert.deepEqual((await call(`${R}/api/media/capabilities`)).body.capability.ingress, { whip: { enabled: true }, maxHeight: 1440 });
      const token = await tokenOf('bob');
      const asked = await call(`${R}/api/media/ingress/whip`, bearer(token, json({ context: 'voice', channelId: 'c1', video: { height: 1080, fps: 60, bitrate: 9_000_000, simulcast: false } })));
      assert.equal(asked.status, 200);
      assert.equal(asked.body.ok, true);
      assert.match(asked.body.whip.streamKey, /^key-\d+$/);
      const released = await call(`${R}/api/media/ingress/whip/release`, bearer(token, json({ context: 'voice', channelId: 'c1', ingressId: asked.body.ingress.ingressId })));
      assert.deepEqual(released.body, { ok: true, deleted: true });
      assert.equal((await call(`${R}/api/media/ingress/whip`, bearer(token, json({ context: 'dm', channelId: 'c1' })))).status, 400);
      assert.equal((await call(`${R}/api/media/ingress/whip/release`, bearer(token, json({ context: 'voice', channelId: 'c1' })))).status, 400);
    } finally {
      await call(`${R}/__test/voice`, json({ ingress: 'off' }));
    }
  });
});
