import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { bearer, call, json, serviceForTests } from './testing.mjs';

const { C, R } = await serviceForTests();

const put = (body) => json(body, 'PUT');
const centralLogin = async (username) => (await call(`${C}/api/login`, json({ username, totpCode: '123456' }))).body.token;
const realmLogin = async (username, password) => (await call(`${R}/api/auth/login`, json({ username, password }))).body.token;

// the same routes on the central server (central accounts) and on a realm (its local accounts)
const homes = [
  { name: 'central server', base: C, owner: () => centralLogin('alice'), other: async () => (await fetch(`${C}/__test/seed`, json({ users: [{ username: 'carol' }] })), centralLogin('carol')) },
  { name: 'realm', base: R, owner: () => realmLogin('owner', 'owner-pass'), other: () => realmLogin('bob', 'bob-pass1') },
];

for (const home of homes) {
  describe(`personal notes on the ${home.name}`, () => {
    test('keep what the client sealed, list without content, and change the lock only when named', async () => {
      const token = await home.owner();
      const made = await call(`${home.base}/api/personal-notes`, bearer(token, json({ title: 'T', encryptedContent: '{"content":"AAAA","iv":"BBBB"}', lockType: 'pin', lockSalt: 'salt-1' })));
      assert.equal(made.status, 201);
      const id = made.body.id;
      const list = await call(`${home.base}/api/personal-notes`, bearer(token));
      assert.deepEqual(list.body.notes.map((n) => [n.id, n.title, n.lockType, n.lockSalt, 'encryptedContent' in n]), [[id, 'T', 'pin', 'salt-1', false]]);

      assert.equal((await call(`${home.base}/api/personal-notes/${id}`, bearer(token, put({ title: 'T2', encryptedContent: '{"content":"CCCC","iv":"DDDD"}' })))).status, 200);
      let got = await call(`${home.base}/api/personal-notes/${id}`, bearer(token));
      assert.deepEqual([got.body.encryptedContent, got.body.lockType, got.body.lockSalt], ['{"content":"CCCC","iv":"DDDD"}', 'pin', 'salt-1']);
      await call(`${home.base}/api/personal-notes/${id}`, bearer(token, put({ title: 'T2', encryptedContent: 'x', lockType: 'pin', lockSalt: 'salt-2' })));
      got = await call(`${home.base}/api/personal-notes/${id}`, bearer(token));
      assert.equal(got.body.lockSalt, 'salt-2');
      assert.deepEqual((await call(`${home.base}/api/personal-notes/storage`, bearer(token))).body.used, 1);

      // another account sees none of it
      const other = await home.other();
      assert.equal((await call(`${home.base}/api/personal-notes/${id}`, bearer(other))).status, 404);
      assert.deepEqual((await call(`${home.base}/api/personal-notes`, bearer(other))).body.notes, []);
      assert.equal((await call(`${home.base}/api/personal-notes/${id}`, bearer(token, { method: 'DELETE' }))).status, 200);
      assert.deepEqual((await call(`${home.base}/api/personal-notes`, bearer(token))).body.notes, []);
    });

    test('release a 2FA note only with the right X-TOTP-Code', async () => {
      const token = await home.owner();
      const { id } = (await call(`${home.base}/api/personal-notes`, bearer(token, json({ title: 'Codes', encryptedContent: 'sealed', lockType: '2fa', lockSalt: null })))).body;
      const cases = [
        { code: undefined, status: 403 },
        { code: '000000', status: 403 },
        { code: '123456', status: 200 },
      ];
      for (const { code, status } of cases) {
        const headers = code === undefined ? {} : { 'x-totp-code': code };
        const r = await call(`${home.base}/api/personal-notes/${id}`, bearer(token, { method: 'GET', headers }));
        assert.equal(r.status, status, `code ${code}`);
        if (status === 403) assert.deepEqual(r.body, {});
        else assert.equal(r.body.encryptedContent, 'sealed');
      }
    });

    test('refuse content past 10 MB per account', async () => {
      const token = await home.owner();
      const big = 'a'.repeat(6 * 1024 * 1024);
      assert.equal((await call(`${home.base}/api/personal-notes`, bearer(token, json({ title: 'a', encryptedContent: big, lockType: null, lockSalt: null })))).status, 201);
      const r = await call(`${home.base}/api/personal-notes`, bearer(token, json({ title: 'b', encryptedContent: big, lockType: null, lockSalt: null })));
      assert.equal(r.status, 413);
    });
  });
}

describe('pinned direct chats', () => {
  test('follow the account, not the device', async () => {
    const token = await centralLogin('alice');
    assert.deepEqual((await call(`${C}/api/user-settings/pinned-dms`, bearer(token))).body, { pins: [] });
    const pins = [{ otherUserId: 'c-2', username: 'bob', avatar: null }];
    assert.equal((await call(`${C}/api/user-settings/pinned-dms`, bearer(token, put({ pins })))).status, 200);
    const again = await centralLogin('alice');
    assert.deepEqual((await call(`${C}/api/user-settings/pinned-dms`, bearer(again))).body, { pins });
    assert.equal((await call(`${C}/api/user-settings/pinned-dms`, bearer(token, put({ pins: 'x' })))).status, 400);
  });
});
