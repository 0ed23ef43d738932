import { lazy, Suspense, useEffect, useState } from 'react';
import { useLocation } from 'react-router';
import { OverlayBridge } from '../components/desktop/OverlayBridge';
import { restoreSession, useIsCentralUser } from '../auth/store';
import { useSettingsStore } from '../settings/store';
import { AppRoutes } from './AppRoutes';
import {
  REFRESH_MESSAGE,
  REFRESH_OVERLAY_MS,
  SOFT_RELOAD_EVENT,
  SPLASH_HIDE_MS,
  SPLASH_UNMOUNT_MS,
  VERSION_POLL_MS,
  createSoftReload,
  isSplashFreePath,
} from '../lifecycle/bootRules';
import {
  checkServerVersion,
  clearBypassSplashKey,
  clearOverlayKey,
  markSoftReload,
  readBootKeys,
  startDesktopPushes,
  startRealmListAndPins,
  stopSharingForReload,
} from './rootEffects';
import { startRootHook } from './rootHooks';
import { SplashScreen } from './SplashScreen';
import { TEST_HOOKS, TestMount } from './TestMount';
import { useSplashMessageStore } from '../layout/splash';
import { handleBeforeUnload, pageFlags, quitFromGuard } from '../lifecycle/unload';

// A debug tool: its chunk loads only once the setting is switched on; a chunk
// that fails to load leaves the page without it.
const HoverInspector = lazy(() => import('./inspector/HoverInspector').catch(() => ({ default: () => null })));
// The close guard's dialog (and the animation code of dialogs) loads the first
// time the guard asks, and stays mounted after that so it can animate out.
const CloseConfirmDialog = lazy(() => import('./CloseConfirmDialog').then((m) => ({ default: m.CloseConfirmDialog })));

/** The root of the application: its start-up effects, the routes and the overlays above them. */
export function AppRoot() {
  const [bootKeys] = useState(readBootKeys);
  const [splashMounted, setSplashMounted] = useState(!bootKeys.bypassSplash);
  const [splashVisible, setSplashVisible] = useState(!bootKeys.bypassSplash);
  const [refreshShown, setRefreshShown] = useState(bootKeys.showOverlay);
  const [closeConfirmOpen, setCloseConfirmOpen] = useState(false);
  const [closeConfirmAsked, setCloseConfirmAsked] = useState(false);
  const splashMessage = useSplashMessageStore((s) => s.message);
  const { pathname } = useLocation();
  const isCentral = useIsCentralUser();
  const showAvatarBackground = useSettingsStore((s) => s.showAvatarBackground);
  const heavyAnimations = useSettingsStore((s) => s.heavyAnimationsEnabled);
  const hoverInspector = useSettingsStore((s) => s.debugUIHoverInspector);

  // 1. The central server's recommended version, for central accounts.
  useEffect(() => {
    if (!isCentral) return;
    void checkServerVersion();
    const id = setInterval(() => void checkServerVersion(), VERSION_POLL_MS);
    return () => clearInterval(id);
  }, [isCentral]);

  // 2. The game-activity runner.
  useEffect(() => startRootHook('gameActivity'), []);

  // 3. The stored session (once per page).
  useEffect(() => {
    void restoreSession();
  }, []);

  // 4. The splash, skipped once after a soft reload.
  useEffect(() => {
    if (bootKeys.bypassSplash) {
      clearBypassSplashKey();
      return;
    }
    const hide = setTimeout(() => setSplashVisible(false), SPLASH_HIDE_MS);
    const unmount = setTimeout(() => setSplashMounted(false), SPLASH_UNMOUNT_MS);
    return () => {
      clearTimeout(hide);
      clearTimeout(unmount);
    };
  }, [bootKeys]);

  // 5. The refresh overlay after a soft reload.
  useEffect(() => {
    if (!bootKeys.showOverlay) return;
    const id = setTimeout(() => {
      setRefreshShown(false);
      clearOverlayKey();
    }, REFRESH_OVERLAY_MS);
    return () => clearTimeout(id);
  }, [bootKeys]);

  // 6. Soft reload (F5, Ctrl+R).
  useEffect(() => {
    const onSoftReload = createSoftReload({
      showOverlay: () => setRefreshShown(true),
      stopSharing: stopSharingForReload,
      markSoftReload,
      reload: () => window.location.reload(),
      setTimeout: (fn, ms) => window.setTimeout(fn, ms),
    });
    window.addEventListener(SOFT_RELOAD_EVENT, onSoftReload);
    return () => window.removeEventListener(SOFT_RELOAD_EVENT, onSoftReload);
  }, []);

  // 7. The close guard and the unload-time leave.
  useEffect(() => {
    const onBeforeUnload = (event: BeforeUnloadEvent) => {
      if (handleBeforeUnload(event)) {
        setCloseConfirmAsked(true);
        setCloseConfirmOpen(true);
      }
    };
    window.addEventListener('beforeunload', onBeforeUnload);
    return () => window.removeEventListener('beforeunload', onBeforeUnload);
  }, []);

  // 9. Body classes.
  useEffect(() => {
    document.body.classList.toggle('avatar-bg-disabled', !showAvatarBackground);
  }, [showAvatarBackground]);
  useEffect(() => {
    document.body.classList.toggle('heavy-fx', heavyAnimations);
  }, [heavyAnimations]);

  // 9-10. The desktop calls of each start (the compositor class comes from
  // their encoding answer) and the option pushes on every change.
  useEffect(() => startDesktopPushes(document.body), []);

  // 11. Central accounts: the synced realm list, then the pinned-conversation sync.
  useEffect(() => (isCentral ? startRealmListAndPins() : undefined), [isCentral]);

  const splashAllowed = !isSplashFreePath(pathname);

  return (
    <div className="contents" data-testid="app-root">
      <OverlayBridge />
      {hoverInspector && (
        <Suspense fallback={null}>
          <HoverInspector />
        </Suspense>
      )}
      <AppRoutes />
      {splashMounted && splashAllowed && <SplashScreen visible={splashVisible} />}
      {splashMessage && <SplashScreen visible message={splashMessage} />}
      {refreshShown && <SplashScreen visible message={REFRESH_MESSAGE} background="transparent" />}
      {TEST_HOOKS && <TestMount />}
      {closeConfirmAsked && (
        <Suspense fallback={null}>
          <CloseConfirmDialog
            open={closeConfirmOpen}
            onClose={() => {
              setCloseConfirmOpen(false);
              void quitFromGuard(pageFlags);
            }}
            onStay={() => setCloseConfirmOpen(false)}
          />
        </Suspense>
      )}
    </div>
  );
}
