import { describe, expect, it } from 'vitest';
import { desktopFailure, readDesktopStatus, readExport } from './cookieRules';

describe('desktop cookie answers', () => {
  it.each([
    [{ ok: true }, null],
    [undefined, null],
    [{ ok: false, message: 'Window blocked' }, 'Window blocked'],
    [{ ok: false, message: '  ' }, 'fallback'],
    [{ ok: false }, 'fallback'],
  ])('%j fails with %j', (reply, text) => expect(desktopFailure(reply, 'fallback')).toBe(text));

  it.each([
    [{ ok: true, cookieText: '# Netscape', cookieCount: 7 }, { cookieText: '# Netscape', cookieCount: 7 }],
    [{ ok: true, cookieText: '' }, { error: 'Failed to export the Vantoria YouTube session' }],
    [{ ok: false, reason: 'kevra-spike-stub', message: 'Theater YouTube cookie export is not ported in the Kevra spike yet.' }, { error: 'Theater YouTube cookie export is not ported in the Kevra spike yet.' }],
    [null, { error: 'Failed to export the Vantoria YouTube session' }],
  ])('export %j reads as %j', (reply, read) => expect(readExport(reply)).toEqual(read));

  it('reads the status leniently', () => {
    expect(readDesktopStatus({ loggedIn: false, cookieCount: 0 })).toEqual({ loggedIn: false, cookieCount: 0 });
    expect(readDesktopStatus({ loggedIn: 'yes', cookieCount: -4 })).toEqual({ loggedIn: false, cookieCount: 0 });
    expect(readDesktopStatus(undefined)).toEqual({ loggedIn: false, cookieCount: 0 });
  });
});
