import { describe, expect, it } from 'vitest';
import { blockedOnPage, discoveryImage, discoveryParams, readDiscoverable, readPublishStatus } from './rules';

describe('discovery', () => {
  it.each([
    ['', { limit: 60 }],
    ['   \t', { limit: 60 }],
    ['  chess club ', { limit: 60, query: 'chess club' }],
  ])('search text %j asks with %j', (text, params) => {
    expect(discoveryParams(text)).toEqual(params);
  });

  it('reads listings: one without an address is dropped, a missing count reads 0, fields of the wrong kind read empty', () => {
    const list = readDiscoverable([
      { serverUrl: 'https://a.test', serverName: 'A', memberCount: 'many', serverDescription: 5 },
      { serverName: 'no address' },
      'junk',
    ]);
    expect(list).toEqual([expect.objectContaining({ serverUrl: 'https://a.test', serverName: 'A', memberCount: 0, serverDescription: null, inviteCode: null })]);
    expect(readDiscoverable({ not: 'a list' })).toEqual([]);
  });

  it.each([
    ['https://cdn.test/b.png', 'https://a.test', 'https://cdn.test/b.png'],
    ['/uploads/icon.png', 'https://a.test', 'https://a.test/uploads/icon.png'],
    ['javascript:alert(1)', 'https://a.test', null],
    ['/uploads/icon.png', 'javascript:alert(1)', null],
    [null, 'https://a.test', null],
  ])('image %j of %j is used as %j', (raw, realm, used) => {
    expect(discoveryImage(raw, realm)).toBe(used);
  });

  it('a publish status counts as the owner\'s only when `owner` is true', () => {
    expect(readPublishStatus({ owner: 'yes', published: true })).toMatchObject({ owner: false, published: true });
    expect(readPublishStatus({ owner: true })).toMatchObject({ owner: true, published: false });
  });

  it.each([
    ['http://realm.test', 'https:', true],
    ['https://realm.test', 'https:', false],
    ['http://realm.test', 'http:', false],
    ['http://realm.test', 'kevra:', false],
  ])('%s on a %s page is blocked: %s', (url, protocol, blocked) => {
    expect(blockedOnPage(url, protocol)).toBe(blocked);
  });
});
