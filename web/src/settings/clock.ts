import { formatClock as clockIn, formatMessageTime as messageTimeIn } from '../lib/time';
import { useSettingsStore, type TimeFormat } from './store';

// The clock texts of lib/time in the user's stored time format, unless one is passed.

const stored = (format?: TimeFormat): TimeFormat => format ?? useSettingsStore.getState().timeFormat;

/** "2:05 PM" or "14:05", in the stored format unless one is passed. */
export const formatClock = (date: Date, format?: TimeFormat): string => clockIn(date, stored(format));

/** "Today at 2:05 PM", ..., in the stored format unless one is passed. */
export const formatMessageTime = (seconds: number, format?: TimeFormat, now?: Date): string => messageTimeIn(seconds, stored(format), now);
