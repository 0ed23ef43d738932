import { describe, expect, it } from 'vitest';
import { safeUrl } from './safeUrl';

const REALM = 'https://realm.example:8443/';

describe('safe URLs', () => {
  it.each([
    ['https://cdn.example/a.png', 'https://cdn.example/a.png'],
    ['  http://example.com/x?y=1#z ', 'http://example.com/x?y=1#z'],
    ['HTTPS://EXAMPLE.COM/', 'https://example.com/'],
    ['/uploads/a b.png', 'https://realm.example:8443/uploads/a%20b.png'],
    ['uploads/a.png', 'https://realm.example:8443/uploads/a.png'],
    ['javascript:alert(1)', null],
    ['JaVaScRiPt:alert(1)', null],
    [' javascript:alert(1)', null],
    ['java\tscript:alert(1)', null],
    ['java\nscript:alert(1)', null],
    ['data:text/html,<script>alert(1)</script>', null],
    ['data:image/png;base64,AAAA', null],
    ['vbscript:msgbox', null],
    ['file:///etc/passwd', null],
    ['blob:https://x/1', null],
    ['//evil.example/a.png', null],
    ['/\\evil.example/a.png', null],
    ['\\\\evil.example\\a', null],
    ['http://', null],
    ['', null],
    ['   ', null],
  ])('%j becomes %j', (raw, expected) => {
    expect(safeUrl(raw, REALM)).toBe(expected);
  });

  it('refuses relative paths without a usable realm address', () => {
    expect(safeUrl('/uploads/a.png')).toBeNull();
    expect(safeUrl('/uploads/a.png', 'javascript:alert(1)')).toBeNull();
    expect(safeUrl('/uploads/a.png', 'kevra://localhost')).toBeNull();
  });

  it('keeps a realm path on the realm, under its own base path', () => {
    expect(safeUrl('/api/files/1', 'http://host:3000/realm')).toBe('http://host:3000/realm/api/files/1');
    expect(safeUrl('@evil.example/x', 'http://host:3000')).toBe('http://host:3000/@evil.example/x');
  });

  it('refuses values that are not text', () => {
    expect(safeUrl(undefined, REALM)).toBeNull();
    expect(safeUrl(42, REALM)).toBeNull();
  });
});
