import { afterEach, describe, expect, it, vi } from 'vitest';
import { desktopCall, desktopCallOr, hasDesktopMember, isDesktop, type PageApiMember } from './desktop';

afterEach(() => vi.unstubAllGlobals());

describe('guarded desktop call', () => {
  it('answers undefined in a plain browser', async () => {
    expect(isDesktop()).toBe(false);
    expect(hasDesktopMember('getAppVersion')).toBe(false);
    await expect(desktopCall('getAppVersion')).resolves.toBeUndefined();
    await expect(desktopCallOr('fallback', 'getAppVersion')).resolves.toBe('fallback');
  });

  it('calls the member with its arguments and answers its result', async () => {
    const api = {
      prefix: 'v',
      getAppVersion(this: { prefix: string }, n: number) {
        return Promise.resolve(`${this.prefix}${n}`);
      },
    };
    vi.stubGlobal('electron', api);
    expect(hasDesktopMember('getAppVersion')).toBe(true);
    await expect(desktopCall('getAppVersion', 7)).resolves.toBe('v7');
  });

  it('answers undefined or the fallback for missing members, non-functions, throws and rejections', async () => {
    vi.stubGlobal('electron', {
      notAFunction: 5,
      throws: () => {
        throw new Error('sync');
      },
      rejects: () => Promise.reject(new Error('async')),
    });
    // names outside the typed page API, as a page API of another build may offer
    for (const member of ['missing', 'notAFunction', 'throws', 'rejects'] as unknown as PageApiMember[]) {
      await expect(desktopCall(member)).resolves.toBeUndefined();
      await expect(desktopCallOr(false, member)).resolves.toBe(false);
    }
    expect(hasDesktopMember('notAFunction' as PageApiMember)).toBe(false);
  });
});
