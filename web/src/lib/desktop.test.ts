import { afterEach, describe, expect, it, vi } from 'vitest';
import { desktopCall, desktopCallOr, desktopListen, desktopResult, hasDesktopMember, isDesktop, type PageApiMember } from './desktop';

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

describe('desktop call that keeps failures', () => {
  it('answers the result, or rejects with the member\'s own error or with "no <member>"', async () => {
    const own = new Error('refused');
    vi.stubGlobal('electron', {
      getAppVersion: () => Promise.resolve('1.8.1'),
      quitApp: () => Promise.reject(own),
      installUpdate: () => {
        throw own;
      },
      checkForUpdates: 5,
    });
    await expect(desktopResult('getAppVersion')).resolves.toBe('1.8.1');
    await expect(desktopResult('quitApp')).rejects.toBe(own);
    await expect(desktopResult('installUpdate')).rejects.toBe(own);
    await expect(desktopResult('checkForUpdates')).rejects.toThrow('no checkForUpdates');
    await expect(desktopResult('openExternal', 'x')).rejects.toThrow('no openExternal');
  });

  it('listens through an event member and takes the listener off once, whatever the member does', () => {
    const off = vi.fn(() => {
      throw new Error('already gone');
    });
    const payloads: unknown[] = [];
    vi.stubGlobal('electron', { onUpdateStatus: (listener: (p: unknown) => void) => (listener('first'), off) });
    const stop = desktopListen('onUpdateStatus', (p) => void payloads.push(p));
    expect(payloads).toEqual(['first']);
    expect(() => stop()).not.toThrow();
    expect(off).toHaveBeenCalledTimes(1);

    vi.stubGlobal('electron', {
      onUpdateStatus: () => {
        throw new Error('no events');
      },
    });
    expect(() => desktopListen('onUpdateStatus', () => {})()).not.toThrow();
  });
});
