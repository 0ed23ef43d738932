import { describe, expect, it } from 'vitest';
import { checkTemplate, importToken, totpDigits } from './templateRules';

const valid = (extra: Record<string, unknown> = {}) =>
  JSON.stringify({
    name: 'Guild',
    description: 'A place',
    roles: [
      { name: '@everyone', color: 0 },
      { name: 'Mods', color: 0xff8800, hoist: true },
      { name: 'Plain', color: 0 },
    ],
    channels: [
      { name: 'Text', type: 4 },
      { name: 'general', type: 0, nsfw: true, permission_overwrites: [{ id: '1' }] },
      { name: 'news', type: 5 },
      { name: 'Lounge', type: 2 },
      { name: 'stage', type: 13 },
      { name: 'forum', type: 15 },
    ],
    ...extra,
  });

describe('template validation', () => {
  it.each([
    ['{', 'Invalid JSON format'],
    ['42', 'Template must be a valid JSON object'],
    ['[]', 'Template must be a valid JSON object'],
    ['null', 'Template must be a valid JSON object'],
    ['{"name": " "}', 'Template validation failed: Template must have a valid name'],
    ['{"name": "x", "roles": {}, "channels": 3}', 'Template validation failed: Roles must be an array, Channels must be an array'],
    ['{"name": "x", "channels": [{"name": "a", "type": 0}, {"name": "b"}]}', 'Template validation failed: Channel at index 1 is missing a valid type'],
    ['{"name": "x", "roles": [{"color": 1}], "channels": [7]}', 'Template validation failed: Role at index 0 is missing a valid name, Channel at index 0 is missing a valid name, Channel at index 0 is missing a valid type'],
  ])('%s → %s', (text, error) => {
    expect(checkTemplate(text)).toEqual({ ok: false, error });
  });

  it('previews a valid template with its warnings, without "@everyone"', () => {
    const check = checkTemplate(valid());
    expect(check.ok).toBe(true);
    if (!check.ok) return;
    expect(check.preview).toEqual({
      name: 'Guild',
      description: 'A place',
      roles: [
        { name: 'Mods', color: '#ff8800', hoist: true, mentionable: false },
        { name: 'Plain', color: null, hoist: false, mentionable: false },
      ],
      categories: ['Text'],
      channels: [
        { name: 'general', kind: 'basic', nsfw: true, overwrites: true },
        { name: 'news', kind: 'basic', nsfw: false, overwrites: false },
        { name: 'Lounge', kind: 'voice', nsfw: false, overwrites: false },
      ],
      warnings: [
        'Channel "news" is an announcement channel - importing as basic channel',
        'Stage channels are not supported in Vantoria and will be skipped',
        'Forum channels are not supported in Vantoria and will be skipped',
      ],
    });
  });

  it.each([
    ['12 34 56', '123456'],
    ['123-456', '123456'],
    ['12345', null],
    ['1234567', null],
    ['', null],
  ])('TOTP "%s" → %s', (text, digits) => {
    expect(totpDigits(text)).toBe(digits);
  });

  it('upper-cases the console token and keeps 8 characters', () => {
    expect(importToken(' ab12cd34ef ')).toBe('AB12CD34');
  });
});
