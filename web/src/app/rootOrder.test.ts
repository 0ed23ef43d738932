import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// The root's start-up effects run in a fixed order. The root is called as a
// plain function with React's effect hook recording, then its effects run in
// the order React would run them; each effect's work is replaced by a marker.

const h = vi.hoisted(() => ({
  steps: [] as string[],
  effects: [] as Array<() => unknown>,
  central: true,
  settings: { showAvatarBackground: true, heavyAnimationsEnabled: false, debugUIHoverInspector: false } as Record<string, unknown>,
}));

vi.mock('react', async (importOriginal) => {
  const real = await importOriginal<typeof import('react')>();
  const hooks = {
    useEffect: (fn: () => unknown) => void h.effects.push(fn),
    useState: (init: unknown) => [typeof init === 'function' ? (init as () => unknown)() : init, () => {}],
  };
  return { ...real, ...hooks, default: { ...real, ...hooks } };
});
vi.mock('react-router', () => ({ useLocation: () => ({ pathname: '/', search: '' }) }));
vi.mock('./AppRoutes', () => ({ AppRoutes: () => null }));
vi.mock('../components/desktop/OverlayBridge', () => ({ OverlayBridge: () => null }));
vi.mock('../layout/splash', () => ({ useSplashMessageStore: (pick: (s: { message: null }) => unknown) => pick({ message: null }) }));
vi.mock('../settings/store', () => ({
  useSettingsStore: (pick: (s: Record<string, unknown>) => unknown) => pick(h.settings),
}));
vi.mock('../auth/store', () => ({
  useIsCentralUser: () => h.central,
  restoreSession: () => void h.steps.push('3 session restore'),
}));
vi.mock('./rootEffects', () => ({
  readBootKeys: () => ({ bypassSplash: true, showOverlay: false }),
  checkServerVersion: () => void h.steps.push('1 version check'),
  clearBypassSplashKey: () => void h.steps.push('4 splash'),
  clearOverlayKey: () => {},
  markSoftReload: () => {},
  stopSharingForReload: () => [],
  startDesktopPushes: () => {
    h.steps.push('10 desktop pushes');
    return () => {};
  },
  startRealmListAndPins: () => {
    h.steps.push('11 realm list and pins');
    return () => {};
  },
}));

import { AppRoot } from './AppRoot';
import { registerRootHook } from './rootHooks';

function runRoot(): void {
  h.effects.length = 0;
  AppRoot();
  for (const effect of h.effects) effect();
}

beforeEach(() => {
  h.steps.length = 0;
  h.central = true;
  const listen = (name: string) => void h.steps.push(name === 'beforeunload' ? '7 unload guard' : `6 ${name}`);
  vi.stubGlobal('window', { addEventListener: listen, removeEventListener: () => {}, setTimeout, location: { reload: () => {} } });
  vi.stubGlobal('document', {
    body: { classList: { toggle: (cls: string) => void h.steps.push(`9 ${cls}`) } },
  });
  vi.stubGlobal('setInterval', () => 0);
});

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('root effects', () => {
  it('run in their fixed order, the features\' slots included', () => {
    const unregister = registerRootHook('gameActivity', () => void h.steps.push('2 game activity'));
    runRoot();
    unregister();
    expect(h.steps).toEqual([
      '1 version check',
      '2 game activity',
      '3 session restore',
      '4 splash',
      '6 vantoria:soft-reload',
      '7 unload guard',
      '9 avatar-bg-disabled',
      '9 heavy-fx',
      '10 desktop pushes',
      '11 realm list and pins',
    ]);
  });

  it('leave out the central-only work for other sessions, and an empty slot does nothing', () => {
    h.central = false;
    runRoot();
    expect(h.steps).not.toContain('1 version check');
    expect(h.steps).not.toContain('11 realm list and pins');
    expect(h.steps).not.toContain('2 game activity');
    expect(h.steps[0]).toBe('3 session restore');
  });
});
