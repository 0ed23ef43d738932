import { useEffect, useMemo, useState, type ComponentType } from 'react';
import { useAuthStore } from '../../auth/store';
import { useServerStore } from '../../realms/store';
import { useWelcomeFlag } from './welcomeFlag';
import { useUIStore } from '../../layout/store';
import { Modal } from '../ui';
import { visibleAdminTabs, type AdminTabId } from './adminRules';
import { OverviewTab } from './OverviewTab';
import { RolesTab } from './RolesTab';
import { AuditLogTab } from './AuditLogTab';
import { TemplateTab } from './TemplateTab';
import { MembersTab } from './MembersTab';
import { InvitesTab } from './InvitesTab';
import { ModerationTab } from './ModerationTab';
import { WelcomeTab } from './WelcomeTab';
import { BotsTab } from './BotsTab';
import { WebhooksTab } from './WebhooksTab';
import { ExpressionsTab } from './ExpressionsTab';
import { TheaterCookiesTab } from './TheaterCookiesTab';

/** The tabs that have their view; the others join the list as they are built. */
const TAB_VIEWS: Partial<Record<AdminTabId, ComponentType>> = {
  overview: OverviewTab,
  roles: RolesTab,
  members: MembersTab,
  moderation: ModerationTab,
  auditLog: AuditLogTab,
  invites: InvitesTab,
  expressions: ExpressionsTab,
  webhooks: WebhooksTab,
  bots: BotsTab,
  theaterYoutubeCookies: TheaterCookiesTab,
  welcome: WelcomeTab,
  template: TemplateTab,
};
const AVAILABLE = new Set(Object.keys(TAB_VIEWS) as AdminTabId[]);

/** "Realm Settings": the tab list beside the selected tab; on narrow screens two screens with a back button. */
export function ServerSettingsModal() {
  const open = useUIStore((s) => s.activeModal === 'adminSettings');
  const close = useUIStore((s) => s.closeModal);
  const isOwner = useAuthStore((s) => s.user?.isOwner === true);
  const permissions = useAuthStore((s) => s.user?.permissions ?? 0);
  const tabs = useMemo(() => visibleAdminTabs({ isOwner, permissions }, AVAILABLE), [isOwner, permissions]);
  const [selected, setSelected] = useState<AdminTabId>('overview');
  // narrow screens: the list until a tab is picked
  const [showingContent, setShowingContent] = useState(false);
  const current = tabs.find((t) => t.id === selected) ?? tabs[0];
  // the welcome tab's mark is green while the board is on
  const sessionWelcome = useAuthStore((s) => s.serverInfo?.welcomeBoardEnabled);
  const entryWelcome = useServerStore((s) => s.servers.find((e) => e.url === s.activeServerUrl)?.info?.welcomeBoardEnabled);
  const welcomeOn = useWelcomeFlag((s) => s.enabled) ?? (sessionWelcome ?? entryWelcome) === true;
  // what the tab read belongs to this opening only
  useEffect(() => {
    if (!open) useWelcomeFlag.setState({ enabled: null });
  }, [open]);
  const View = current ? TAB_VIEWS[current.id] : undefined;

  return (
    <Modal open={open} onClose={close} title="Realm Settings" className="h-[min(48rem,calc(100vh-2rem))] max-w-5xl!" bodyClassName="min-h-0 flex-1 p-0 overflow-hidden!">
      <div className="flex h-full min-h-0" data-testid="admin-settings">
        <nav
          aria-label="Realm settings sections"
          className={`w-full shrink-0 flex-col gap-0.5 overflow-y-auto border-r border-border p-2 md:flex md:w-52 ${showingContent ? 'hidden' : 'flex'}`}
        >
          <div role="tablist" aria-orientation="vertical" className="flex flex-col gap-0.5">
            {tabs.map((tab) => (
              <button
                key={tab.id}
                type="button"
                role="tab"
                aria-selected={tab.id === current?.id}
                className={`rounded px-3 py-1.5 text-left text-sm ${tab.id === current?.id ? 'bg-bg-hover text-text-primary' : 'text-text-secondary hover:bg-bg-hover'}`}
                onClick={() => {
                  setSelected(tab.id);
                  setShowingContent(true);
                }}
              >
                {tab.id === 'welcome' && (
                  <span className={`mr-2 inline-block h-2 w-2 rounded-full ${welcomeOn ? 'bg-success' : 'bg-text-muted'}`} data-testid="welcome-tab-mark" data-on={welcomeOn} aria-hidden />
                )}
                {tab.label}
              </button>
            ))}
          </div>
          <p className="mt-auto px-3 pt-4 text-xs text-text-hint">Press Esc to close</p>
        </nav>
        <section className={`min-w-0 flex-1 overflow-y-auto p-5 md:block ${showingContent ? 'block' : 'hidden'}`} role="tabpanel" aria-label={current?.label}>
          <button type="button" className="mb-3 text-sm text-text-secondary hover:underline md:hidden" onClick={() => setShowingContent(false)}>
            ← Back
          </button>
          {current && <h3 className="mb-4 text-lg font-semibold">{current.label}</h3>}
          {View && <View key={current?.id} />}
        </section>
      </div>
    </Modal>
  );
}
