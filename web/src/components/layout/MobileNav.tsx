import { useTranslation } from 'react-i18next';
import { useFriendsStore } from '../../friends/store';
import { useAuthStore } from '../../auth/store';
import { useServerStore } from '../../realms/store';
import { useUIStore } from '../../layout/store';
import type { HomeTab } from './homeTabs';

export interface MobileNavProps {
  homeTab: HomeTab;
  onHomeTab: (tab: HomeTab) => void;
}

type NavTab = 'servers' | 'dms' | 'groupChats';

/** The mobile navigation: realms, direct chats and group chats, and the account's buttons. */
export function MobileNav({ homeTab, onHomeTab }: MobileNavProps) {
  const { t } = useTranslation();
  const servers = useServerStore((s) => s.servers);
  const active = useServerStore((s) => s.activeServerUrl);
  const user = useAuthStore((s) => s.user);
  const friendCount = useFriendsStore((s) => s.friends.length);
  const tab: NavTab = active ? 'servers' : homeTab === 'dms' || homeTab === 'groupChats' ? homeTab : 'servers';

  const done = () => useUIStore.getState().setMobileNavOpen(false);
  const goHome = (next: HomeTab) => {
    if (useServerStore.getState().activeServerUrl) useServerStore.getState().goHome();
    onHomeTab(next);
  };
  const open = (id: string) => {
    useUIStore.getState().openModal(id);
  };

  const tabButton = (id: NavTab, label: string) => (
    <button
      key={id}
      type="button"
      aria-pressed={tab === id}
      onClick={() => (id === 'servers' ? onHomeTab('friends') : goHome(id))}
      className={`flex-1 rounded px-2 py-1 text-sm ${tab === id ? 'bg-bg-hover text-text-primary' : 'text-text-secondary'}`}
    >
      {label}
    </button>
  );

  return (
    <nav className="flex h-full flex-col bg-bg-sidebar" data-testid="mobile-nav" aria-label="Navigation">
      <div className="px-4 py-3 text-lg font-semibold">Vantoria</div>
      <div className="flex gap-1 px-2">
        {tabButton('servers', t('nav.servers'))}
        {tabButton('dms', t('nav.directChats'))}
        {tabButton('groupChats', t('nav.groupChats'))}
      </div>
      <div className="flex-1 overflow-y-auto p-2">
        {tab === 'servers' &&
          servers.map((s) => (
            <button
              key={s.url}
              type="button"
              className={`block w-full truncate rounded px-2 py-2 text-left ${s.url === active ? 'bg-bg-hover' : ''}`}
              onClick={() => {
                void useServerStore.getState().switchServer(s.url);
                done();
              }}
            >
              {s.name}
            </button>
          ))}
        {tab === 'dms' && <p className="px-2 text-sm text-text-hint">No direct chats yet.</p>}
        {tab === 'groupChats' && <p className="px-2 text-sm text-text-hint">No group chats yet.</p>}
      </div>
      <div className="flex flex-col gap-1 border-t border-border p-2 text-sm">
        <button type="button" className="rounded px-2 py-1 text-left hover:bg-bg-hover" onClick={() => (goHome('friends'), done())}>
          {t('nav.friendsList')} ({friendCount})
        </button>
        <button type="button" className="rounded px-2 py-1 text-left hover:bg-bg-hover" onClick={() => (goHome('pending'), done())}>
          {t('nav.pendingRequests')}
        </button>
        <button type="button" className="rounded px-2 py-1 text-left hover:bg-bg-hover" onClick={() => (open('addServer'), done())}>
          Add Server
        </button>
        <div className="flex items-center gap-1">
          <button type="button" className="flex-1 truncate rounded px-2 py-1 text-left hover:bg-bg-hover" onClick={() => (open('profileSettings'), done())}>
            {user?.username}
          </button>
          <button type="button" title="Privacy Summary" aria-label="Privacy Summary" className="rounded px-2 py-1 hover:bg-bg-hover" onClick={() => (open('privacySummary'), done())}>
            🛡
          </button>
          <button type="button" title="Log Out" aria-label="Log Out" className="rounded px-2 py-1 hover:bg-bg-hover" onClick={() => (open('confirmLogout'), done())}>
            ⎋
          </button>
        </div>
      </div>
    </nav>
  );
}
