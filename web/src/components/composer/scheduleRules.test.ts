import { describe, expect, it } from 'vitest';
import { defaultScheduleValue, extractSchedule, fromLocalInput, scheduleError, toLocalInput } from './scheduleRules';

describe('"@schedule"', () => {
  it.each([
    ['@schedule', true, ''],
    ['hello @schedule', true, 'hello'],
    ['@SCHEDULE later', true, 'later'],
    ['mail@schedule', false, 'mail@schedule'],
    ['@scheduled', false, '@scheduled'],
    ['plain', false, 'plain'],
  ])('%s', (input, scheduled, text) => {
    expect(extractSchedule(input)).toEqual({ scheduled, text });
    expect(extractSchedule(input)).toEqual({ scheduled, text }); // no state left between calls
  });
});

describe('schedule bounds', () => {
  const now = new Date(2026, 5, 1, 12, 0, 30).getTime();
  it.each([
    [new Date(2026, 5, 1, 12, 1).getTime(), 720, 'Time must be at least 1 minute in the future'],
    [new Date(2026, 5, 1, 12, 2).getTime(), 720, null],
    [new Date(2026, 6, 1, 12, 0).getTime(), 720, null],
    [new Date(2026, 6, 1, 12, 1).getTime(), 720, 'Time must be within 30 days'],
    [new Date(2026, 5, 2, 12, 1).getTime(), 24, 'Time must be within 24 hours'],
  ])('%s within %s hours', (at, hours, error) => {
    expect(scheduleError(toLocalInput(at), now, hours)).toBe(error);
  });

  it('defaults to an hour ahead, to the minute, and reads its own field values back', () => {
    const value = defaultScheduleValue(now, 720);
    expect(value).toBe('2026-06-01T13:00');
    expect(fromLocalInput(value)).toBe(new Date(2026, 5, 1, 13, 0).getTime());
    expect(fromLocalInput('')).toBeNull();
  });
});
