import { describe, expect, it } from 'vitest';
import { P } from '../../permissions';
import { ADMIN_TABS, DEFAULT_SETTINGS, formOf, readRealmSettings, settingNumber, settingsOfForm, visibleAdminTabs, type AdminTabId, type NumberField } from './adminRules';

const ALL = new Set<AdminTabId>(ADMIN_TABS.map((t) => t.id));
const bits = (...keys: Parameters<typeof P>[0][]) => Number(keys.reduce((sum, k) => sum | P(k), 0n));

describe('which settings tabs a user sees', () => {
  it.each([
    ['the owner without rights', { isOwner: true, permissions: 0 }, true, true],
    ['MANAGE_ROLES only', { isOwner: false, permissions: bits('MANAGE_ROLES') }, false, false],
    ['VIEW_AUDIT_LOG', { isOwner: false, permissions: bits('MANAGE_ROLES', 'VIEW_AUDIT_LOG') }, true, false],
    ['MANAGE_BOTS (bit 48)', { isOwner: false, permissions: bits('MANAGE_ROLES', 'MANAGE_BOTS') }, false, true],
    ['ADMINISTRATOR', { isOwner: false, permissions: bits('ADMINISTRATOR') }, true, true],
  ])('%s', (_name, user, audit, bots) => {
    const ids = visibleAdminTabs(user, ALL).map((t) => t.id);
    expect(ids.includes('auditLog')).toBe(audit);
    expect(ids.includes('bots')).toBe(bots);
    expect(ids[0]).toBe('overview');
  });

  it('keeps list order and shows only tabs that are available', () => {
    const ids = visibleAdminTabs({ isOwner: true, permissions: 0 }, new Set<AdminTabId>(['template', 'overview', 'roles']));
    expect(ids.map((t) => t.label)).toEqual(['Overview', 'Roles', 'Template Import']);
  });
});

describe('typed settings numbers', () => {
  const plain = { mediaRemoveLimits: false, theaterUploadHardMaxMb: 10240 };
  const unbounded = { mediaRemoveLimits: true, theaterUploadHardMaxMb: 10240 };
  it.each<[NumberField, string, typeof plain, number]>([
    ['mediaMaxMb', 'abc', plain, 50],
    ['mediaMaxMb', '', plain, 50],
    ['mediaMaxMb', '12.5', plain, 50],
    ['mediaMaxMb', '-3', plain, 50],
    ['mediaMaxMb', ' 200 ', plain, 200],
    ['mediaMaxMb', '2000', plain, 980],
    ['mediaMaxMb', '2000', unbounded, 2000],
    ['mediaMaxMb', '0', plain, 1],
    ['theaterUploadMaxMb', '99999', { mediaRemoveLimits: false, theaterUploadHardMaxMb: 4096 }, 4096],
    ['maxPins', '10', plain, 50],
    ['maxPins', '1001', plain, 1000],
    ['avatarMaxMb', '51', plain, 50],
    ['maxAnimatedStickers', 'x', plain, 50],
    ['maxEmotes', '501', plain, 500],
    ['maxEmotes', '99999999999999999999', plain, 100],
  ])('%s "%s" → %d', (field, text, settings, expected) => {
    expect(settingNumber(field, text, settings)).toBe(expected);
  });
});

describe('the settings record', () => {
  it('reads what fits and keeps defaults for the rest', () => {
    const read = readRealmSettings({ name: 'R', mediaMaxMb: '7', maxPins: 80, serverIcon: '/i.png', registrationOpen: 'yes', mediaRemoveLimits: true });
    expect(read).toEqual({ ...DEFAULT_SETTINGS, name: 'R', maxPins: 80, serverIcon: '/i.png', mediaRemoveLimits: true });
    expect(readRealmSettings(null)).toEqual(DEFAULT_SETTINGS);
    expect(readRealmSettings(JSON.parse('{"__proto__": {"name": "x"}}'))).toEqual(DEFAULT_SETTINGS);
  });

  it('saves the whole record with typed numbers read and texts cut to their limits', () => {
    const form = { ...formOf({ ...DEFAULT_SETTINGS, name: 'Realm' }), mediaMaxMb: 'abc', maxPins: '75', mentionAlias: '@'.repeat(30) };
    const record = settingsOfForm(form);
    expect(record).toEqual({ ...DEFAULT_SETTINGS, name: 'Realm', mediaMaxMb: 50, maxPins: 75, mentionAlias: '@'.repeat(20) });
    expect(Object.keys(record).sort()).toEqual(Object.keys(DEFAULT_SETTINGS).sort());
  });
});
