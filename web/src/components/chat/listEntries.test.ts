import { describe, expect, it } from 'vitest';
import type { RealmMessage } from '../../messages/model';
import { groupRows, rowOfMessage, type ListRows } from './listEntries';
import { groupMediaBatches } from './mediaBatches';
import { showsHeader } from '../../messages/timeline';

const img = [{ url: '/uploads/a.png', type: 'image/png' }];
/** media message of author 1 at second `at` */
const media = (id: string, at: number, extra: Partial<RealmMessage> = {}): RealmMessage => ({ id, channel_id: 'c', user_id: 1, username: 'a', content: '', created_at: at, attachments: img, ...extra });
const text = (id: string, at: number, extra: Partial<RealmMessage> = {}): RealmMessage => media(id, at, { content: `text ${id}`, attachments: null, ...extra });

/** The rows as the plain full pass defines them: ids joined by "+", "^" for a header. */
const expected = (list: readonly RealmMessage[]) =>
  groupMediaBatches(list).map((e) => {
    const first = e.kind === 'batch' ? e.messages[0] : e.message;
    const ids = e.kind === 'batch' ? e.messages.map((m) => m.id).join('+') : e.message.id;
    return `${showsHeader(first, list[e.index - 1]) ? '^' : ''}${ids}`;
  });
const shape = (r: ListRows) => r.rows.map((row) => `${row.showHeader ? '^' : ''}${row.kind === 'batch' ? row.messages.map((m) => m.id).join('+') : row.message.id}`);

// 400 messages of history: text, then media runs, then more text by another author
const history: RealmMessage[] = Array.from({ length: 400 }, (_, i) => (i % 7 < 3 ? media(`h${i}`, i * 4) : text(`h${i}`, i * 4, { user_id: i % 2 ? 1 : 2 })));
const last = history[history.length - 1].created_at;

describe('rows regrouped for the changed part only', () => {
  it.each<[string, (list: RealmMessage[]) => RealmMessage[], number]>([
    ['a text message appended', (l) => [...l, text('n1', last + 1)], 399],
    ['a media message appended joins the last batch', (l) => [...l.slice(0, -1), media('m0', last), media('n1', last + 2)], 398],
    ['a media message appended past the batch window starts its own row', (l) => [...l, media('n1', last + 60)], 399],
    ['a batch of new messages, the first after a pause of 10 minutes (header again)', (l) => [...l, text('n1', last + 601), text('n2', last + 602), media('n3', last + 603), media('n4', last + 604)], 399],
    ['an older page in front', (l) => [...Array.from({ length: 50 }, (_, i) => text(`p${i}`, -500 + i * 4)), ...l], 0],
    ['an older page whose last media message starts a batch with the first rows', (l) => [media('p0', -3), ...l], 0],
    ['the oldest rows let go (the row after them loses its batch head)', (l) => l.slice(1), 0],
    ['an edit that gives a batched message text splits the batch', (l) => l.map((m) => (m.id === 'h8' ? { ...m, content: 'now with text' } : m)), 7],
    ['a deleted message in the middle', (l) => l.filter((m) => m.id !== 'h200'), 196],
    ['a pending message confirmed in place', (l) => [...l.slice(0, -1), { ...l[l.length - 1], id: 'server-id' }], 392],
    ['nothing changed but the array', (l) => [...l], 400],
  ])('%s', (_name, change, grownFrom) => {
    const before = groupRows(null, history);
    const next = change(history);
    const after = groupRows(before, next);
    expect(shape(after)).toEqual(expected(next));
    expect(after.starts).toEqual(groupRows(null, next).starts);
    // the regrouping started near the change, not at the beginning
    expect(after.from).toBeGreaterThanOrEqual(grownFrom);
    // rows past the change are the previous ones, not rebuilt
    if (after.rows.length > 4 && grownFrom < 300) expect(after.rows.at(-2)).toBe(before.rows.at(-2));
  });

  it('appending to a long list regroups only the last row and the new messages', () => {
    let state = groupRows(null, history);
    let list = history;
    for (let n = 0; n < 30; n += 1) {
      list = [...list, n % 3 ? text(`live${n}`, last + n) : media(`live${n}`, last + n)];
      const before = state;
      state = groupRows(state, list);
      expect(state.from).toBeGreaterThanOrEqual(before.starts.at(-1)!);
      expect(state.rows.slice(0, before.rows.length - 1)).toEqual(before.rows.slice(0, -1));
    }
    expect(shape(state)).toEqual(expected(list));
  });

  // a list drawn again hands the same element to a row that is the same record: only changed rows may be new
  it.each<[string, boolean, (list: RealmMessage[]) => RealmMessage[]]>([
    ['a text message after a text row', true, (l) => [...l, text('n1', last + 1)]],
    ['a media message joining the last batch', false, (l) => [...l.slice(0, -1), media('m0', last), media('n1', last + 2)]],
    ['the last message edited', false, (l) => [...l.slice(0, -1), { ...l[l.length - 1], content: 'edited' }]],
  ])('%s: the rows before stay the same records (the last one too: %s)', (_name, kept, change) => {
    const before = groupRows(null, history);
    const after = groupRows(before, change(history));
    const lastBefore = before.rows.length - 1;
    for (let k = 0; k < lastBefore; k += 1) expect(after.rows[k]).toBe(before.rows[k]);
    if (kept) expect(after.rows[lastBefore]).toBe(before.rows[lastBefore]);
    else expect(after.rows[lastBefore]).not.toEqual(before.rows[lastBefore]);
  });

  it('finds the row of a message inside a batch', () => {
    const rows = groupRows(null, history).rows;
    const r = rowOfMessage(rows, 'h8');
    expect(r).toBeGreaterThanOrEqual(0);
    const row = rows[r];
    expect(row.kind === 'batch' && row.messages.map((m) => m.id)).toContain('h8');
    expect(rowOfMessage(rows, 'nope')).toBe(-1);
  });
});
