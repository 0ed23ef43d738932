import * as v from 'valibot';
import { describe, expect, it, vi } from 'vitest';
import { own } from '../lib/own';
import { CategorySchema, ChannelSchema, MessageSchema, ServerInfoSchema, readRecord, readRecordList, recordOf } from './schemas';

const message = (fields: Record<string, unknown>) => ({ id: 'm1', channel_id: 'general', user_id: 1, username: 'ann', content: 'hi', created_at: 10, ...fields });

describe('record schemas', () => {
  it.each([
    ['username as a number', { username: 12345 }, { username: '' }],
    ['username as an object', { username: { a: 1 } }, { username: '' }],
    ['content as an object', { content: { text: 'x' } }, { content: '' }],
    ['reactions as a text', { reactions: 'lots' }, { reactions: [] }],
    ['reactions with junk items', { reactions: [5, null, { emoji: 'x', count: 'two', users: 'ann' }] }, { reactions: [{ emoji: 'x', count: 0, users: [] }] }],
    ['attachments as a text', { attachments: 'a.png' }, { attachments: [] }],
    ['attachments without a url', { attachments: [{ name: 'a' }, { url: '/u/b.png', size: 'big' }] }, { attachments: [{ url: '/u/b.png', size: undefined }] }],
    ['a system type as an object', { system_type: { kind: 'x' }, system_data: 'none' }, { system_type: null, system_data: null }],
    ['reply and command of the wrong kind', { reply_to: 'someone', interaction: 7 }, { reply_to: null, interaction: null }],
    ['a numeric id and a numeric time text', { id: 7, created_at: '12' }, { id: '7', created_at: 12 }],
    ['a thread id as an object', { thread_id: { id: 1 } }, { thread_id: null }],
  ])('a message with %s reads what fits', (_, fields, expected) => {
    expect(v.parse(MessageSchema, message(fields))).toMatchObject(expected);
  });

  it('keeps the fields it does not know, and leaves absent ones absent', () => {
    const m = v.parse(MessageSchema, { id: 'm1', forwardMeta: { s: 'x' } });
    expect(m).toEqual({ id: 'm1', channel_id: '', user_id: '', username: '', content: '', created_at: 0, forwardMeta: { s: 'x' } });
  });

  it.each([[{}], [{ id: '' }], [{ id: { a: 1 } }], [{ id: Number.NaN }], [null], ['m1'], [[message({})]]])('a message without a usable id (%j) does not fit', (raw) => {
    expect(v.safeParse(MessageSchema, raw).success).toBe(false);
  });

  it('reads channels and categories as the lists show them', () => {
    expect(v.parse(ChannelSchema, { id: 5, name: { x: 1 }, type: '__proto__', category_id: 3, position: '2' })).toEqual({
      id: '5',
      name: '5',
      type: '__proto__',
      category_id: '3',
      position: 2,
    });
    expect(v.parse(ChannelSchema, { id: 'c', name: 'chat', type: 7, position: null })).toEqual({ id: 'c', name: 'chat', type: 'basic', category_id: null, position: 0 });
    expect(v.parse(CategorySchema, { id: 'k', name: 3, position: 'x', extra: true })).toEqual({ id: 'k', name: '', position: 0 });
  });

  it('reads a realm name that is not text as none', () => {
    expect(v.parse(ServerInfoSchema, { name: { a: 1 }, mentionAlias: 5, welcomeBoardEnabled: 'yes', custom: 1 })).toEqual({
      name: undefined,
      mentionAlias: undefined,
      welcomeBoardEnabled: undefined,
      custom: 1,
    });
  });

  it('maps keyed by server-given ids hold own properties only', () => {
    const counts = v.parse(recordOf(v.number()), JSON.parse('{"__proto__": 3, "constructor": 2, "a": "x"}'));
    expect(Object.keys(counts).sort()).toEqual(['__proto__', 'constructor']);
    expect(own(counts, '__proto__')).toBe(3);
    expect(own({ a: 1 } as Record<string, number>, 'constructor')).toBeUndefined();
    expect(own({ a: 1 } as Record<string, number>, 'toString')).toBeUndefined();
  });
});

describe('reading records', () => {
  it('leaves out records that do not fit and logs the first of each kind once', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    try {
      const list = readRecordList(ChannelSchema, [{ id: 'a' }, { name: 'no id' }, 'x', { id: 'b' }], 'test channel');
      expect(list.map((c) => c.id)).toEqual(['a', 'b']);
      expect(readRecord(ChannelSchema, null, 'test channel')).toBeNull();
      expect(readRecordList(ChannelSchema, 'not a list', 'test channel')).toEqual([]);
      expect(warn).toHaveBeenCalledTimes(1);
      expect(String(warn.mock.calls[0][0])).toMatch(/^\[records\] a test channel that does not fit was left out/);
    } finally {
      warn.mockRestore();
    }
  });
});
