import { describe, expect, it } from 'vitest';
import { expressionToken, readPersonalExpressions, uploadName } from './personalExpressions';

describe('personal expressions', () => {
  it('reads either spelling of the lists, counts and limits; animated first; bad entries and addresses dropped', () => {
    const nested = readPersonalExpressions({
      emotes: [{ id: 'e1', name: 'wave', file_url: '/uploads/personal/e1.png', owner_id: 'c-1' }, { name: 'no id' }],
      'anim-emotes': [{ id: 'a1', name: 'spin', absolute_url: 'https://cdn.test/spin.gif' }],
      stickers: [{ id: 's1', name: 'bad', absolute_url: 'javascript:alert(1)' }],
      counts: { emotes: 1, animatedEmotes: 1, stickers: 1, animatedStickers: 0 },
      limits: { emotes: 25, stickers: 0 },
    });
    expect(nested.emotes.map((e) => [e.id, e.animated, e.url?.endsWith('/uploads/personal/e1.png') || e.url])).toEqual([
      ['a1', true, 'https://cdn.test/spin.gif'],
      ['e1', false, true],
    ]);
    expect(nested.stickers[0].url).toBeNull();
    expect([nested.emoteLimit, nested.stickerLimit, nested.animatedEmotes]).toEqual([25, 1, 1]);

    const flat = readPersonalExpressions({ animEmotes: [{ id: 7, name: 'x' }], animStickers: [], animatedEmotes: -3, emoteLimit: 'many' });
    expect(flat.emotes.map((e) => e.id)).toEqual(['7']);
    expect([flat.animatedEmotes, flat.emoteLimit, flat.stickerLimit]).toEqual([0, 10, 10]);
    expect(readPersonalExpressions(null).emotes).toEqual([]);
  });

  it.each([
    ['the alias wins', { tokenAlias: ':halo:', name: 'Angel', ownerId: 'c-9' }, ':halo:'],
    ['name by the rule and its owner', { tokenAlias: null, name: 'Angel Face!', ownerId: 'c-9' }, ':angelface:c-9:'],
    ['without an owner: the signed-in user', { tokenAlias: null, name: 'angel', ownerId: null }, ':angel:c-1:'],
  ])('token: %s', (_name, e, token) => {
    expect(expressionToken({ id: 'x', url: null, animated: false, ...e }, 'c-1')).toBe(token);
  });

  it.each([
    ['Angel Face!.png', 'angelface'],
    ['my.cool-emote.webp', 'mycool-emote'],
    ['!!!.gif', 'emotes-5'],
    ['noext', 'noext'],
  ])('upload name of "%s"', (file, name) => {
    expect(uploadName(file, 'emotes', 5)).toBe(name);
  });
});
