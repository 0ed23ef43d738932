import compact from 'emojibase-data/en/compact.json';
import { describe, expect, it } from 'vitest';
import { buildEmojiEntries, EMOJI_CATEGORIES, emojiAlias, metadataFrom, normalizeSearchText, searchEmoji } from './emojiCatalogue';
import { EMOJI_LIST } from './emojiList';

const metadata = metadataFrom(compact as { unicode?: string; label?: string; tags?: string[] }[]);
const entries = buildEmojiEntries(metadata);

describe('emoji catalogue', () => {
  it('holds the eight categories in order with their fixed sizes, every emoji known to the emoji data', () => {
    const counts = Object.fromEntries(EMOJI_CATEGORIES.map(({ name }) => [name, entries.filter((e) => e.category === name).length]));
    expect(counts).toEqual({ People: 138, Nature: 116, Food: 109, Activities: 88, Travel: 112, Objects: 115, Symbols: 239, Flags: 76 });
    expect([...new Set(entries.map((e) => e.category))]).toEqual(EMOJI_CATEGORIES.map((c) => c.name));
    expect(new Set(entries.map((e) => e.key)).size).toBe(entries.length);
    expect(entries.filter((e) => e.alias.startsWith('emoji_'))).toEqual([]);
  });

  it.each([
    ['Red Heart', 0, 'red_heart'],
    ['  face with tears of joy ', 3, 'face_with_tears_of_joy'],
    ['flag: Côte d’Ivoire', 0, 'flag_c_te_d_ivoire'],
    ['keycap: #', 7, 'keycap'],
    ['', 7, 'emoji_7'],
    ['♥ ♦', 2, 'emoji_2'],
  ])('alias of %j (index %i) is %j', (label, index, alias) => {
    expect(emojiAlias(label, index)).toBe(alias);
  });

  it('indexes the category, its keywords, the label and the tags; without labels the category only, aliases by index', () => {
    const heart = entries.find((e) => e.emoji === '❤️')!;
    expect(heart).toMatchObject({ category: 'Symbols', alias: 'red_heart' });
    expect(heart.searchIndex).toBe(normalizeSearchText('symbols symbol sign heart arrows red heart emotion heart love red'));
    const bare = buildEmojiEntries(null, { ...EMOJI_LIST, People: '😀 😃' });
    expect(bare[1]).toMatchObject({ key: 'People:1', emoji: '😃', alias: 'emoji_1', searchIndex: 'people person face reaction gesture' });
  });
});

describe('emoji search', () => {
  const found = (query: string) => searchEmoji(entries, query).map((e) => e.emoji);

  it.each([
    ['red heart', '❤️'],
    ['  RED   heart ', '❤️'],
    ['❤', '❤️'],
    ['heart red', '❤️'],
    ['grinning', '😀'],
    ['vehicle', '🚗'],
  ])('%j finds %s', (query, emoji) => {
    expect(found(query)).toContain(emoji);
  });

  it('needs every word; nothing matches nonsense; punctuation alone matches only by character', () => {
    expect(found('red heart')).not.toContain('💙');
    expect(found('zzzzqq')).toEqual([]);
    expect(found('!!!')).toEqual([]);
    expect(found('')).toHaveLength(entries.length);
  });

  it('finds an emoji whose data carries no variation selector by the character with one', () => {
    const meta = metadataFrom([{ unicode: '☺', label: 'smiling face', tags: ['relaxed'] }]);
    const [entry] = buildEmojiEntries(meta, { ...EMOJI_LIST, People: '☺️' });
    expect(entry.alias).toBe('smiling_face');
    expect(entry.searchIndex).toContain('relaxed');
  });
});
