import { describe, expect, it } from 'vitest';
import type { RealmMessage } from '../../messages/model';
import { groupMediaBatches } from './mediaBatches';

const img = [{ url: '/uploads/a.png', type: 'image/png' }];
const msg = (id: string, at: number, extra: Partial<RealmMessage> = {}): RealmMessage => ({
  id,
  channel_id: 'c',
  user_id: 1,
  username: 'a',
  content: '',
  created_at: at,
  attachments: img,
  ...extra,
});
const shape = (list: RealmMessage[]) => groupMediaBatches(list).map((e) => (e.kind === 'batch' ? e.messages.map((m) => m.id).join('+') : e.message.id));

describe('media batches', () => {
  it.each([
    ['two media messages 10 s apart batch', [msg('a', 0), msg('b', 10)], ['a+b']],
    ['11 s apart stay single', [msg('a', 0), msg('b', 11)], ['a', 'b']],
    ['the window counts from the first message', [msg('a', 0), msg('b', 6), msg('c', 12)], ['a+b', 'c']],
    ['text breaks the run', [msg('a', 0), msg('t', 1, { content: 'hi' }), msg('b', 2)], ['a', 't', 'b']],
    ['another author breaks the run', [msg('a', 0), msg('b', 1, { user_id: 2 }), msg('c', 2)], ['a', 'b', 'c']],
    ['a message without attachments is no media', [msg('a', 0, { attachments: null }), msg('b', 1)], ['a', 'b']],
    ['a single attachment_url counts', [msg('a', 0, { attachments: null, attachment_url: '/uploads/x.png' }), msg('b', 1)], ['a+b']],
    [
      'voice messages and documents stay single rows, which can draw them',
      [msg('a', 0), msg('v', 1, { attachments: [{ url: '/uploads/v.webm', mime: 'audio/webm' }] }), msg('b', 2), msg('d', 3, { attachments: [{ url: '/uploads/d.pdf', mime: 'application/pdf' }] })],
      ['a', 'v', 'b', 'd'],
    ],
    ['pending and system messages never batch', [msg('a', 0, { status: 'sending' }), msg('b', 1, { message_type: 'system' }), msg('c', 2)], ['a', 'b', 'c']],
  ])('%s', (_name, list, expected) => {
    expect(shape(list)).toEqual(expected);
  });

  it('keeps the message objects and their indices', () => {
    const list = [msg('t', 0, { content: 'x' }), msg('a', 5), msg('b', 6)];
    const entries = groupMediaBatches(list);
    expect(entries[1]).toEqual({ kind: 'batch', messages: [list[1], list[2]], index: 1 });
    expect(entries[1].kind === 'batch' && entries[1].messages[0]).toBe(list[1]);
  });
});
