import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { createApi } from '../../api/realm';
import { ConnectionBanner } from '../../app/ConnectionBanner';
import { TEST_HOOKS } from '../../app/TestMount';
import { installGlobalKeyHandler, registerKeybindServices } from '../../keybinds';
import { socketRegistry } from '../../realtime/socketRegistry';
import { useAuthStore } from '../../stores/authStore';
import { useServerStore } from '../../stores/serverStore';
import { useSettingsStore } from '../../stores/settingsStore';
import { useUIStore } from '../../stores/uiStore';
import { DEFAULT_HOME_TAB, homeTabLabelKey, isMobileView, type HomeTab } from './homeTabs';
import { MobileNav } from './MobileNav';
import { ModalHost } from './ModalHost';
import { RealmWorkspace } from './RealmWorkspace';
import { registerLayoutServices, type PinRecord } from './services';
import { RealmRail, RealmsLayer } from '../realms';
import { ChannelSidebarSlot, HomeHubSlot, HomeSidebarSlot, UserPanelSlot } from './slots';
import { TemplateImportBanner } from './TemplateImportBanner';
import { useLocalPresence } from './usePresence';
import { viewAsOf } from './viewAs';
import { ViewAsBanner } from './ViewAsBanner';

declare global {
  interface Window {
    /** Browser tests' build only: opens the layout's dialogs before the views that open them exist. */
    __vantoriaLayoutTest?: { openModal: (id: string, data?: unknown) => void; closeModal: () => void };
  }
}

function useWindowWidth(): number {
  const [width, setWidth] = useState(() => window.innerWidth);
  useEffect(() => {
    const onResize = () => setWidth(window.innerWidth);
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, []);
  return width;
}

/** The realm in view: the active realm of a central account, the session's realm of a local one. */
function useRealmInView(): { url: string | null; name: string | null; central: boolean } {
  const central = useAuthStore((s) => s.user?.accountType === 'central');
  const sessionUrl = useAuthStore((s) => s.serverUrl);
  const sessionName = useAuthStore((s) => s.serverInfo?.name ?? null);
  const active = useServerStore((s) => s.activeServerUrl);
  const entryName = useServerStore((s) => s.servers.find((e) => e.url === s.activeServerUrl)?.name ?? null);
  return central ? { url: active, name: entryName, central } : { url: sessionUrl, name: sessionName, central };
}

/** Wires the key handler and the layout's dialogs to the stores that exist. */
function useLayoutWiring(): void {
  useEffect(() => {
    const stopKeys = installGlobalKeyHandler();
    const central = () => useAuthStore.getState().user?.accountType === 'central';
    const unregisterKeys = registerKeybindServices({
      realms: () => useServerStore.getState().servers.map((s) => s.url),
      activeRealm: () => useServerStore.getState().activeServerUrl,
      switchRealm: (url) => void useServerStore.getState().switchServer(url),
      goHome: () => useServerStore.getState().goHome(),
      isCentralAccount: central,
      markRealmRead: (url) => void useServerStore.getState().markServerAsRead(url).catch(() => {}),
    });
    const realmUrl = () => (central() ? useServerStore.getState().activeServerUrl : useAuthStore.getState().serverUrl);
    const unregisterLayout = registerLayoutServices({
      realmBase: realmUrl,
      realmName: () => {
        const url = realmUrl();
        return useServerStore.getState().servers.find((s) => s.url === url)?.name ?? useAuthStore.getState().serverInfo?.name ?? '';
      },
      realmIcon: () => {
        const url = realmUrl();
        return useServerStore.getState().servers.find((s) => s.url === url)?.icon ?? null;
      },
      fetchPins: async (channelId) => {
        const reply = (await createApi().get(`/api/channels/${encodeURIComponent(channelId)}/pins`)).data;
        return (Array.isArray(reply) ? reply : []) as PinRecord[];
      },
      unpin: async (channelId, messageId) => {
        await createApi().delete(`/api/channels/${encodeURIComponent(channelId)}/pins/${encodeURIComponent(messageId)}`);
      },
      addRealmFromInvite: (url, code) => useServerStore.getState().addServer(url, { inviteCode: code }),
      onRealmEvent: (event, handler) => {
        // follows the realm in view: listens on whichever socket is active when the event comes
        let socket = socketRegistry.get(realmUrl());
        socket?.on(event, handler);
        const follow = setInterval(() => {
          const next = socketRegistry.get(realmUrl());
          if (next === socket) return;
          socket?.off(event, handler);
          socket = next;
          socket?.on(event, handler);
        }, 1000);
        return () => {
          clearInterval(follow);
          socket?.off(event, handler);
        };
      },
    });
    if (TEST_HOOKS) {
      window.__vantoriaLayoutTest = {
        openModal: (id, data) => useUIStore.getState().openModal(id, data),
        closeModal: () => useUIStore.getState().closeModal(),
      };
    }
    return () => {
      stopKeys();
      unregisterKeys();
      unregisterLayout();
      if (TEST_HOOKS) delete window.__vantoriaLayoutTest;
    };
  }, []);
}

/** What a signed-in user sees. */
export function MainLayout() {
  const { t } = useTranslation();
  const width = useWindowWidth();
  const forceMobile = useSettingsStore((s) => s.forceMobileViewOnDesktop);
  const mobile = isMobileView(width, forceMobile);
  const narrow = isMobileView(width, false);
  const [homeTab, setHomeTab] = useState<HomeTab>(DEFAULT_HOME_TAB);
  const realm = useRealmInView();
  const user = useAuthStore((s) => s.user);
  const ui = useUIStore();
  const realmListed = useServerStore((s) => s.servers.some((e) => e.url === s.activeServerUrl));

  useLayoutWiring();
  useLocalPresence(!realm.central && !!user);

  // View-as: only for the realm in view.
  const viewAs = realm.url ? viewAsOf(user) : null;

  if (!realm.central) {
    return (
      <div className="flex h-full flex-col" data-testid="main-layout" data-view={narrow ? 'mobile' : 'desktop'}>
        <ConnectionBanner />
        {narrow && (
          <header className="flex h-12 shrink-0 items-center gap-2 border-b border-border bg-bg-sidebar px-2" data-testid="mobile-header">
            <button type="button" aria-label="Toggle channels" onClick={ui.toggleSidebar} className="rounded px-2 py-1 hover:bg-bg-hover">
              ☰
            </button>
            <span className="flex-1 truncate font-semibold">Vantoria</span>
            <button type="button" aria-label="Toggle member list" onClick={ui.toggleMemberList} className="rounded px-2 py-1 hover:bg-bg-hover">
              👥
            </button>
          </header>
        )}
        <div className="flex min-h-0 flex-1">
          {ui.sidebarOpen && <ChannelSidebarSlot className="w-60 shrink-0" withUser />}
          <div className="flex min-w-0 flex-1 flex-col">
            {viewAs && realm.url && <ViewAsBanner realmUrl={realm.url} session={viewAs} />}
            <RealmWorkspace realmUrl={realm.url} />
          </div>
        </div>
        <RealmsLayer />
        <ModalHost mobile={narrow} />
        <TemplateImportBanner />
        {narrow && ui.memberListOpen && <div className="fixed inset-0 z-30 bg-black/40" onClick={ui.toggleMemberList} aria-hidden />}
      </div>
    );
  }

  const goHome = () => useServerStore.getState().goHome();
  const title = realm.url ? (realmListed ? realm.name : 'Server') : t(homeTabLabelKey(homeTab));
  const content = realm.url ? (
    <>
      {viewAs && <ViewAsBanner realmUrl={realm.url} session={viewAs} />}
      <RealmWorkspace realmUrl={realm.url} />
    </>
  ) : (
    <HomeHubSlot tab={homeTab} />
  );

  return (
    <div className="flex h-full flex-col" data-testid="main-layout" data-view={mobile ? 'mobile' : 'desktop'}>
      <ConnectionBanner />
      {mobile ? (
        ui.mobileNavOpen ? (
          <MobileNav homeTab={homeTab} onHomeTab={setHomeTab} />
        ) : (
          <div className="flex min-h-0 flex-1 flex-col">
            <header className="flex h-12 shrink-0 items-center gap-2 border-b border-border bg-bg-sidebar px-2" data-testid="mobile-header">
              <button type="button" aria-label="Back" onClick={() => ui.setMobileNavOpen(true)} className="rounded px-2 py-1 hover:bg-bg-hover">
                ←
              </button>
              <span className="flex-1 truncate font-semibold" data-testid="mobile-title">
                {title}
              </span>
              {realm.url && (
                <>
                  <button type="button" aria-label="Toggle channels" title="Toggle channels" onClick={ui.toggleSidebar} className="rounded px-2 py-1 hover:bg-bg-hover">
                    ☰
                  </button>
                  <button type="button" aria-label="Toggle member list" title="Toggle member list" onClick={ui.toggleMemberList} className="rounded px-2 py-1 hover:bg-bg-hover">
                    👥
                  </button>
                </>
              )}
            </header>
            <div className="relative flex min-h-0 flex-1 flex-col">
              {realm.url && ui.sidebarOpen && (
                <>
                  <div className="absolute inset-0 z-20 bg-black/50" onClick={ui.toggleSidebar} aria-hidden />
                  <ChannelSidebarSlot className="absolute inset-y-0 left-0 z-30 w-[85%] max-w-[320px]" />
                </>
              )}
              {content}
            </div>
          </div>
        )
      ) : (
        <div className="flex min-h-0 flex-1">
          <div className="flex shrink-0 flex-col">
            <div className="flex min-h-0 flex-1">
              <RealmRail onHome={goHome} />
              {realm.url ? ui.sidebarOpen && <ChannelSidebarSlot className="w-60" /> : <HomeSidebarSlot tab={homeTab} onTab={setHomeTab} />}
            </div>
            <UserPanelSlot />
          </div>
          <main className="flex min-w-0 flex-1 flex-col">{content}</main>
        </div>
      )}
      <RealmsLayer />
      <ModalHost mobile={mobile} />
    </div>
  );
}
