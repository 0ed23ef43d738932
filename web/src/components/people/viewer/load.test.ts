import { AxiosError, AxiosHeaders } from 'axios';
import { describe, expect, it } from 'vitest';
import { loadViewerProfile, type ServerPort } from './load';

const notFound = () => {
  const err = new AxiosError('nf', 'ERR_BAD_REQUEST');
  err.response = { status: 404, data: { error: 'User not found' }, statusText: '', headers: {}, config: { headers: new AxiosHeaders() } };
  return err;
};

function port(table: Record<string, unknown>, log: string[], name: string): ServerPort {
  return {
    get: async (path) => {
      log.push(`${name} ${path}`);
      if (!Object.hasOwn(table, path)) throw notFound();
      return table[path];
    },
  };
}

describe('profile load order', () => {
  it.each([
    [
      'central mode: the central profile by id',
      { realmActive: false, centralSession: true },
      { '/api/profile/c-2': { id: 'c-2', username: 'bob', accountType: 'central' } },
      { '/api/profile/c-2': { id: '2' } },
      ['central /api/profile/c-2'],
      'central',
    ],
    [
      'central mode, 404: the realm profile names the central id',
      { realmActive: false, centralSession: true },
      { '/api/profile/c-9': { id: 'c-9', username: 'bob', accountType: 'central' } },
      { '/api/profile/2': { id: '2', centralId: 'c-9', accountType: 'central' } },
      ['central /api/profile/2', 'realm /api/profile/2', 'central /api/profile/c-9'],
      'central',
    ],
    [
      'server mode: the realm profile, merged with the central one',
      { realmActive: true, centralSession: true },
      { '/api/profile/c-9': { id: 'c-9', username: 'bob', accountType: 'central', customStatusText: 'central' } },
      { '/api/profile/2': { id: '2', username: 'bob', central_id: 'c-9', account_type: 'central' } },
      ['realm /api/profile/2', 'central /api/profile/c-9'],
      'realm',
    ],
    [
      'a local session reads only the realm',
      { realmActive: true, centralSession: false },
      {},
      { '/api/profile/2': { id: '2', username: 'bob', accountType: 'central', centralId: 'c-9' } },
      ['realm /api/profile/2'],
      'realm',
    ],
  ] as const)('%s', async (_, ctx, centralTable, realmTable, calls, source) => {
    const log: string[] = [];
    const userId = (calls[0] as string).endsWith('c-2') ? 'c-2' : '2';
    const loaded = await loadViewerProfile(userId, ctx, port(centralTable, log, 'central'), port(realmTable, log, 'realm'));
    expect(log).toEqual(calls);
    expect(loaded.source).toBe(source);
    if (source === 'realm' && ctx.centralSession) expect(loaded.profile.customStatusText).toBe('central');
  });

  it('a 404 without another central id stands; ids are encoded into paths', async () => {
    const log: string[] = [];
    await expect(loadViewerProfile('a/b?c', { realmActive: false, centralSession: true }, port({}, log, 'central'), port({}, log, 'realm'))).rejects.toMatchObject({ response: { status: 404 } });
    expect(log).toEqual(['central /api/profile/a%2Fb%3Fc', 'realm /api/profile/a%2Fb%3Fc']);
  });
});
