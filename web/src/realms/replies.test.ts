import * as v from 'valibot';
import { describe, expect, it } from 'vitest';
import { CentralAuthReply, channelIdsOf, grantOf, infoChangesOf, ServerInfoReply } from './replies';

describe('realm registry replies', () => {
  it.each([
    ['a bare list', [{ id: 'a' }, { id: 7 }, { id: null }, 'x', [1]], ['a', '7']],
    ['a channels field', { channels: [{ id: 'b' }, { name: 'no id' }] }, ['b']],
    ['neither', { list: [{ id: 'c' }] }, []],
    ['not an object', 'down', []],
    ['an array id holder is no channel', [Object.assign([], { id: 'arr' })], []],
  ])('channel ids from %s', (_name, reply, ids) => {
    expect(channelIdsOf(reply)).toEqual(ids);
  });

  it.each([
    ['wrapped', { grant: { id: 'g1', centralUserId: 'u' } }, { id: 'g1', centralUserId: 'u' }],
    ['bare', { id: 'g2', extra: 1 }, { id: 'g2', extra: 1 }],
    ['a grant field that is not an object', { grant: 'x', id: 'g3' }, { grant: 'x', id: 'g3' }],
    ['an array', [{ id: 'g4' }], null],
    ['nothing', null, null],
  ])('the grant of a %s reply', (_name, reply, grant) => {
    expect(grantOf(reply)).toEqual(grant);
  });

  it('keeps only the known "server:info" fields of their own types', () => {
    expect(
      infoChangesOf({ name: 'R', description: 5, registrationOpen: 'yes', welcomeBoardEnabled: false, serverIcon: null, serverBanner: 3, other: 'x' }),
    ).toEqual({ name: 'R', welcomeBoardEnabled: false, serverIcon: null });
    expect(infoChangesOf({ mentionAlias: undefined })).toEqual({});
  });

  it('reads a realm sign-in and realm information only from JSON objects', () => {
    expect(v.is(CentralAuthReply, { token: 't' })).toBe(true);
    expect(v.is(CentralAuthReply, { token: 5 })).toBe(false);
    expect(v.is(CentralAuthReply, Object.assign(['x'], { token: 't' }))).toBe(false);
    expect(v.is(ServerInfoReply, [])).toBe(false);
    expect(v.is(ServerInfoReply, { name: 'R' })).toBe(true);
  });
});
