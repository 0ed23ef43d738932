import { describe, expect, it } from 'vitest';
import { readPrefsReply } from './store';

describe('channel prefs reply', () => {
  it.each([
    [{ muted: true, lastReadAt: 5 }, { muted: true, lastReadAt: 5 }],
    [{ muted: 'yes', lastReadAt: '5' }, {}],
    [[{ muted: true }], {}],
    ['muted', {}],
    [null, {}],
  ])('reads %j as %j', (reply, prefs) => {
    const read = readPrefsReply(reply);
    expect({ muted: read.muted, lastReadAt: read.lastReadAt }).toEqual({ muted: undefined, lastReadAt: undefined, ...prefs });
  });
});
