import { readFailure } from '../../api/errors';

/** The fallback of a failure without the server's own text. */
export const FAILED_TRY_AGAIN = 'Failed. Try again.';

/** The text of a failed call: the reply's `error`, else `fallback`. */
export const failureText = (error: unknown, fallback: string = FAILED_TRY_AGAIN): string => readFailure(error).error ?? fallback;

/** A date of the tab (times are milliseconds). */
export const shortDate = (ms: number | null): string => (ms === null ? '—' : new Date(ms).toLocaleDateString());
