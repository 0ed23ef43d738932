import * as v from 'valibot';
import { describe, expect, it } from 'vitest';
import { parseReply, readStored, ShapeError } from './schema';

const Reply = v.object({ id: v.string(), count: v.number() });

describe('schema readers', () => {
  it('returns the parsed reply, or throws an error naming the call', () => {
    expect(parseReply(Reply, { id: 'a', count: 2, extra: true }, 'GET /x')).toEqual({ id: 'a', count: 2 });
    expect(() => parseReply(Reply, { id: 5 }, 'GET /x')).toThrow(ShapeError);
    expect(() => parseReply(Reply, null, 'GET /x')).toThrow(/^GET \/x: unexpected data/);
  });

  it('reads a stored record that does not fit as the fallback', () => {
    expect(readStored(Reply, { id: 'a', count: 1 }, { id: '', count: 0 })).toEqual({ id: 'a', count: 1 });
    expect(readStored(Reply, '{"id":1}', { id: '', count: 0 })).toEqual({ id: '', count: 0 });
  });
});
