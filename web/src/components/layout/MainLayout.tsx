import { lazy, Suspense, useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { ConnectionBanner, type ConnectionBannerProps } from './ConnectionBanner';
import { useAuthStore } from '../../auth/store';
import { useServerStore } from '../../realms/store';
import { useSettingsStore } from '../../settings/store';
import { useUIStore } from '../../layout/store';
import { AmbienceLayer } from './AmbienceLayer';
import { homeTabLabelKey, isMobileView } from './homeTabs';
import { MobileNav } from './MobileNav';
import { ModalHost } from './ModalHost';
import { RealmWorkspace } from './RealmWorkspace';
import { RealmRail, RealmsLayer } from '../realms';
import { ChannelSidebarSlot, HomeHubSlot, HomeSidebarSlot, UserPanelSlot } from './slots';
import { useDirectChatStore } from '../dms';
import { selectMentionsByRealm, useNotificationStore } from '../notifications';
import { TemplateImportBanner } from './TemplateImportBanner';
import { PinConfirmDialog, TaskbarDock } from '../pins';
import { useLocalPresence } from './usePresence';
import { viewAsOf } from './viewAs';
import { ViewAsBanner } from './ViewAsBanner';
import { CallLayer, ProfileBarPanels } from '../calls';

// the full-screen social profile editor loads when first opened
const SocialProfilePage = lazy(() => import('../people/lazy').then((m) => ({ default: m.SocialProfilePage })));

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

// a local account has no home hub: its pins are channels of its realm
const ignoreHomeTab = () => {};

/** What the wiring root gives the main layout. */
export interface MainLayoutWiring {
  /** Wires the layout's features for as long as it is mounted; answers the undo. */
  wire: () => () => void;
  /** What the connection banner's buttons do. */
  bannerActions: ConnectionBannerProps;
}

/** What a signed-in user sees. */
export function MainLayout({ wiring }: { wiring: MainLayoutWiring }) {
  const { t } = useTranslation();
  const width = useWindowWidth();
  const forceMobile = useSettingsStore((s) => s.forceMobileViewOnDesktop);
  const mobile = isMobileView(width, forceMobile);
  const narrow = isMobileView(width, false);
  const homeTab = useUIStore((s) => s.homeTab);
  const setHomeTab = useUIStore((s) => s.setHomeTab);
  const realm = useRealmInView();
  const user = useAuthStore((s) => s.user);
  const ui = useUIStore();
  const realmListed = useServerStore((s) => s.servers.some((e) => e.url === s.activeServerUrl));
  // the rail's badges: unread direct messages on Home, the central summary's mentions on each realm
  const homeUnread = useDirectChatStore((s) => s.conversations.reduce((n, c) => n + (c.unreadCount > 0 ? c.unreadCount : 0), 0));
  const mentionsByRealm = useNotificationStore(selectMentionsByRealm);

  useEffect(() => wiring.wire(), [wiring]);
  // the conversation view is open while the home hub shows the "dms" tab; opening a conversation from elsewhere shows it
  useEffect(
    () =>
      useDirectChatStore.subscribe((st, prev) => {
        if (!st.dmViewOpen || prev.dmViewOpen) return;
        if (useServerStore.getState().activeServerUrl) useServerStore.getState().goHome();
        useUIStore.getState().setHomeTab('dms');
      }),
    [],
  );
  useEffect(() => {
    const showing = homeTab === 'dms' && !realm.url;
    if (useDirectChatStore.getState().dmViewOpen !== showing && (showing || homeTab !== 'dms' || realm.url)) useDirectChatStore.getState().setDMViewOpen(showing);
  }, [homeTab, realm.url]);
  useLocalPresence(!realm.central && !!user);

  // View-as: only for the realm in view.
  const viewAs = realm.url ? viewAsOf(user) : null;

  // the full-screen social profile editor replaces the whole layout while open
  if (ui.activeFullscreenView === 'socialProfileEditor') {
    return (
      <div className="flex h-full flex-col" data-testid="main-layout" data-view="fullscreen">
        <Suspense fallback={null}>
          <SocialProfilePage />
        </Suspense>
        <ModalHost mobile={narrow} />
      </div>
    );
  }

  if (!realm.central) {
    const local = (
      <div className="flex h-full flex-col" data-testid="main-layout" data-view={narrow ? 'mobile' : 'desktop'}>
        <ConnectionBanner {...wiring.bannerActions} />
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
        <AmbienceLayer />
        <TemplateImportBanner />
        <PinConfirmDialog />
        {narrow && ui.memberListOpen && <div className="fixed inset-0 z-30 bg-black/40" onClick={ui.toggleMemberList} aria-hidden />}
      </div>
    );
    return (
      <TaskbarDock enabled={!narrow} onHomeTab={ignoreHomeTab}>
        {local}
      </TaskbarDock>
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

  const layout = (
    <div className="flex h-full flex-col" data-testid="main-layout" data-view={mobile ? 'mobile' : 'desktop'}>
      <ConnectionBanner {...wiring.bannerActions} />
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
                  <ChannelSidebarSlot className="absolute inset-y-0 left-0 z-30 w-[85%] max-w-[320px]" withUser panels={<ProfileBarPanels place={{ homeTab, onHomeTab: setHomeTab, mobile, realmActive: true }} />} />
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
              <RealmRail onHome={goHome} homeUnread={homeUnread} mentionsByRealm={mentionsByRealm} />
              {realm.url ? ui.sidebarOpen && <ChannelSidebarSlot className="w-60" /> : <HomeSidebarSlot tab={homeTab} onTab={setHomeTab} />}
            </div>
            <UserPanelSlot panels={<ProfileBarPanels place={{ homeTab, onHomeTab: setHomeTab, mobile, realmActive: !!realm.url }} />} />
          </div>
          <main className="flex min-w-0 flex-1 flex-col">{content}</main>
        </div>
      )}
      <RealmsLayer />
      <CallLayer homeTab={homeTab} onHomeTab={setHomeTab} mobile={mobile} realmActive={!!realm.url} />
      <ModalHost mobile={mobile} />
      <AmbienceLayer />
      <PinConfirmDialog />
    </div>
  );
  return (
    <TaskbarDock enabled={!mobile} onHomeTab={setHomeTab}>
      {layout}
    </TaskbarDock>
  );
}
