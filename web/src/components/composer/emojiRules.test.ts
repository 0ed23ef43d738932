import { describe, expect, it } from 'vitest';
import type { EmojiEntry } from '../../expressions/emojiCatalogue';
import { emojiItems, emojiQuery, expressionItems } from './emojiRules';

it.each([
  [':sm', 3, { start: 0, query: 'sm' }],
  ['hi :smi', 7, { start: 3, query: 'smi' }],
  ['hi :s', 5, null],
  ['a:smile', 7, null],
  [':smile: x', 9, null],
  [':sm ile', 7, null],
])('the emoji being typed in %j at %i', (value, caret, expected) => {
  expect(emojiQuery(value, caret)).toEqual(expected);
});

const entry = (emoji: string, alias: string, searchIndex: string): EmojiEntry => ({ key: alias, emoji, alias, category: 'People', searchIndex });

it('lists each emoji once, by alias or search index containing the query, at most 10', () => {
  const entries = [
    entry('😄', 'grinning_face_with_smiling_eyes', 'people person face grinning face with smiling eyes happy'),
    entry('💀', 'skull', 'people person face skull dead'),
    entry('☠️', 'skull_and_crossbones', 'people person face skull and crossbones'),
    entry('☠️', 'duplicate', 'skull'),
    entry('🐱', 'cat_face', 'nature animal cat face'),
    ...Array.from({ length: 20 }, (_, i) => entry(String.fromCodePoint(0x1f600 + 20 + i), `zz${i}`, 'objects')),
  ];
  expect(emojiItems('skull', entries).map((i) => [i.label, i.insert])).toEqual([
    [':skull:', '💀'],
    [':skull_and_crossbones:', '☠️'],
  ]);
  // the search index counts too: a tag, a category keyword
  expect(emojiItems('happy', entries).map((i) => i.insert)).toEqual(['😄']);
  expect(emojiItems('Animal', entries).map((i) => i.insert)).toEqual(['🐱']);
  expect(emojiItems('zz', entries)).toHaveLength(10);
  expect(emojiItems('sk', null)).toEqual([]);
});

describe('emotes in the emoji list', () => {
  const realm = 'http://realm.test';
  const central = 'http://central.test';
  const choice = (name: string, ownerId: string | null = null) => ({ name, src: `${realm}/uploads/expressions/${name}.png`, ownerId });
  const table = [entry('👋', 'waving_hand', 'people gesture waving hand wave'), entry('〰️', 'wavy_dash', 'symbols wavy dash')];

  it('puts personal emotes (central origin and owner id), then the realm\'s (local token), then emoji, one per label', () => {
    const items = expressionItems('wav', { realm: [choice('wave'), choice('wavey')], personal: [choice('wave', 'u42')], realmUrl: realm, centralUrl: central }, table);
    expect(items.map((i) => [i.label, i.insert])).toEqual([
      [':wave:', `:${central}:wave:u42:`],
      [':wavey:', ':wavey:'],
      [':waving_hand:', '👋'],
      [':wavy_dash:', '〰️'],
    ]);
    expect(items[1].image).toEqual({ token: ':wavey:', src: `${realm}/uploads/expressions/wavey.png`, name: 'wavey' });
    expect(items[2].image).toBeUndefined();
  });

  it('leaves personal emotes out when they may not be used, takes 8 of each kind and 12 in all', () => {
    const many = Array.from({ length: 10 }, (_, i) => choice(`wa${i}`));
    const personal = Array.from({ length: 10 }, (_, i) => choice(`wa_p${i}`, 'u1'));
    expect(expressionItems('wa', { realm: many, personal: null, realmUrl: realm, centralUrl: central }, table).filter((i) => i.image)).toHaveLength(8);
    const all = expressionItems('wa', { realm: many, personal, realmUrl: realm, centralUrl: central }, table);
    expect(all).toHaveLength(12);
    expect(all.slice(0, 8).every((i) => i.label.startsWith(':wa_p'))).toBe(true);
  });
});
