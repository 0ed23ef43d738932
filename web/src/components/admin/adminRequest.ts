import { useCallback, useEffect, useRef, useState } from 'react';
import { api, failureText } from '../../api';

// The realm calls of the settings tabs: a failure becomes the reply's `error`
// text, else the tab's own fallback text.

export class AdminRequestError extends Error {
  name = 'AdminRequestError';
}

/** Runs a realm call; a failure throws an `AdminRequestError` with the text to show. */
export async function adminCall<T>(call: () => Promise<T>, fallback: string): Promise<T> {
  try {
    return await call();
  } catch (err) {
    throw new AdminRequestError(failureText(err, fallback));
  }
}

export const adminGet = <T = unknown>(path: string, fallback: string) => adminCall(() => api.get<T>(path), fallback);
export const adminPut = <T = unknown>(path: string, body: unknown, fallback: string) => adminCall(() => api.put<T>(path, body), fallback);
export const adminPost = <T = unknown>(path: string, body: unknown, fallback: string) => adminCall(() => api.post<T>(path, body), fallback);
export const adminDelete = <T = unknown>(path: string, fallback: string) => adminCall(() => api.delete<T>(path), fallback);

/** A multipart upload of one file under `field`, with extra text fields. */
export function adminUpload<T = unknown>(path: string, field: string, file: Blob, fallback: string, extra: Record<string, string> = {}): Promise<T> {
  const form = new FormData();
  for (const [key, value] of Object.entries(extra)) form.append(key, value);
  form.append(field, file);
  return adminCall(() => api.post<T>(path, form, { headers: { 'Content-Type': 'multipart/form-data' } }), fallback);
}

/** A list reply, bare or wrapped under `key`; anything else is an empty list. */
export function asList(reply: unknown, key: string): unknown[] {
  if (Array.isArray(reply)) return reply;
  if (typeof reply === 'object' && reply !== null && Object.hasOwn(reply, key)) {
    const inner = (reply as Record<string, unknown>)[key];
    if (Array.isArray(inner)) return inner;
  }
  return [];
}

/** The text of a failure of `adminCall`, or `fallback` for anything else. */
export const errorText = (err: unknown, fallback: string) => (err instanceof AdminRequestError ? err.message : fallback);

/** A message shown for `ms` after each `show`; the timer ends with the component. */
export function useTransient(ms: number): [string | null, (text: string) => void] {
  const [text, setText] = useState<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );
  const show = useCallback(
    (value: string) => {
      if (timer.current) clearTimeout(timer.current);
      setText(value);
      timer.current = setTimeout(() => setText(null), ms);
    },
    [ms],
  );
  return [text, show];
}

/** The browser's confirmation, in one place so the shared confirmation dialog can take over later. */
export const confirmAction = (text: string): boolean => window.confirm(text);

/** The browser's alert for results and failures of the settings tabs. */
export const notify = (text: string): void => window.alert(text);
