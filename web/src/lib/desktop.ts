// The only way the client talks to the desktop shell's page API.
// Without `window.electron` (a plain browser) every call answers undefined and
// the client runs unchanged; a member that is missing, throws or rejects is
// treated the same way, so no desktop failure can break a view.

export type PageApi = Record<string, unknown>;

declare global {
  interface Window {
    electron?: PageApi;
    __KEVRA__?: unknown;
  }
}

export function pageApi(): PageApi | undefined {
  try {
    const api = (globalThis as { electron?: unknown }).electron;
    return typeof api === 'object' && api !== null ? (api as PageApi) : undefined;
  } catch {
    return undefined;
  }
}

export const isDesktop = (): boolean => pageApi() !== undefined;

/** True when the page API offers `member` as a function. */
export function hasDesktopMember(member: string): boolean {
  return typeof pageApi()?.[member] === 'function';
}

/**
 * Calls `window.electron[member](...args)`; answers its result, or undefined
 * when the member is missing or the call throws or rejects.
 */
export async function desktopCall<T = unknown>(member: string, ...args: unknown[]): Promise<T | undefined> {
  const api = pageApi();
  const fn = api?.[member];
  if (typeof fn !== 'function') return undefined;
  try {
    return (await (fn as (...a: unknown[]) => unknown).apply(api, args)) as T;
  } catch {
    return undefined;
  }
}

/** As `desktopCall`, with `fallback` in place of undefined. */
export async function desktopCallOr<T>(fallback: T, member: string, ...args: unknown[]): Promise<T> {
  const result = await desktopCall<T>(member, ...args);
  return result === undefined ? fallback : result;
}
