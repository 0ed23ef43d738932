import { describe, expect, it } from 'vitest';
import { formatClock, formatMessageTime, formatRelativeTime, presenceLabel } from './time';

const at = (y: number, mo: number, d: number, h: number, mi: number, s = 0) => new Date(y, mo - 1, d, h, mi, s);
const seconds = (date: Date) => date.getTime() / 1000;

describe('clock and message times', () => {
  it.each([
    [at(2024, 3, 7, 14, 5), '12', '2:05 PM'],
    [at(2024, 3, 7, 14, 5), '24', '14:05'],
    [at(2024, 3, 7, 0, 7), '12', '12:07 AM'],
    [at(2024, 3, 7, 0, 7), '24', '0:07'],
    [at(2024, 3, 7, 12, 0), '12', '12:00 PM'],
    [at(2024, 3, 7, 9, 30), '24', '9:30'],
  ] as const)('%s in the %s-hour format reads %s', (date, format, text) => {
    expect(formatClock(date, format)).toBe(text);
  });

  it('reads today, yesterday, or the full date', () => {
    const now = at(2024, 3, 7, 18, 0);
    expect(formatMessageTime(seconds(at(2024, 3, 7, 14, 5)), '12', now)).toBe('Today at 2:05 PM');
    expect(formatMessageTime(seconds(at(2024, 3, 7, 14, 5)), '24', now)).toBe('Today at 14:05');
    expect(formatMessageTime(seconds(at(2024, 3, 6, 23, 59)), '12', now)).toBe('Yesterday at 11:59 PM');
    expect(formatMessageTime(seconds(at(2024, 3, 5, 14, 5)), '12', now)).toBe('03/05/2024 2:05 PM');
    expect(formatMessageTime(seconds(at(2023, 12, 31, 8, 0)), '24', at(2024, 1, 1, 0, 30))).toBe('Yesterday at 8:00');
  });
});

describe('relative time', () => {
  const now = at(2024, 3, 7, 18, 0);
  const ago = (s: number) => seconds(now) - s;
  it.each([
    [0, 'now'],
    [45, '45 seconds ago'],
    [60, '1 minute ago'],
    [3_599, '59 minutes ago'],
    [7_200, '2 hours ago'],
    [86_400, 'yesterday'],
    [3 * 86_400, '3 days ago'],
  ])('%i seconds ago reads %s', (elapsed, text) => {
    expect(formatRelativeTime(ago(elapsed), '12', now)).toBe(text);
  });

  it('writes older times as a date and clock', () => {
    expect(formatRelativeTime(seconds(at(2024, 2, 1, 14, 5)), '12', now)).toBe('Feb 1, 2024 2:05 PM');
  });
});

describe('presence label', () => {
  it.each([
    [undefined, 'Offline'],
    ['', 'Offline'],
    ['invisible', 'Offline'],
    ['away', 'Away'],
    ['sleeping', 'Sleeping'],
    ['online', 'Online'],
    ['dnd', 'Online'],
  ])('%s reads %s', (status, label) => {
    expect(presenceLabel(status)).toBe(label);
  });
});
