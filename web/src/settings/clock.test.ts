import { afterEach, describe, expect, it } from 'vitest';
import { formatClock, formatMessageTime } from './clock';
import { useSettingsStore } from './store';

const at = (y: number, mo: number, d: number, h: number, mi: number) => new Date(y, mo - 1, d, h, mi);

describe('clock texts in the stored format', () => {
  const initial = useSettingsStore.getState().timeFormat;
  afterEach(() => useSettingsStore.setState({ timeFormat: initial }));

  it('follows the stored time format when none is given', () => {
    expect(formatClock(at(2024, 3, 7, 14, 5))).toBe('2:05 PM');
    useSettingsStore.setState({ timeFormat: '24' });
    expect(formatClock(at(2024, 3, 7, 14, 5))).toBe('14:05');
    expect(formatMessageTime(at(2024, 3, 7, 14, 5).getTime() / 1000, undefined, at(2024, 3, 7, 18, 0))).toBe('Today at 14:05');
    expect(formatClock(at(2024, 3, 7, 14, 5), '12')).toBe('2:05 PM');
  });
});
