import { useEffect, useMemo, useState, type ComponentType } from 'react';
import { useTranslation } from 'react-i18next';
import { api } from '../../api/realm';
import { VersionLabel } from '../desktop';
import { useAuthStore } from '../../auth/store';
import { useServerStore } from '../../realms/store';
import { useUIStore } from '../../layout/store';
import { AccountSecurityTab } from '../security';
import { Modal } from '../ui';
import { ContentSocialTab } from './ContentSocialTab';
import { EmotesTab } from './EmotesTab';
import { MainProfileTab } from './MainProfileTab';
import { AppearanceTab, DesktopTab, DeveloperPanel, LanguageTab, StreamerModeTab, TimeFormatTab } from './SimpleTabs';
import { initialTabOf, listedTabs, serverBuildLabelOf, staffAccountIdOf, tabLabelKey, type SettingsTabId } from './tabs';
import { NotificationsTab } from './NotificationsTab';
import { ServerProfilesTab } from './ServerProfilesTab';
import { CentralStaffTab } from './StaffTab';
import { UpdatesTab } from './UpdatesTab';
import { VoiceTab } from './VoiceTab';
import { ZibLabTab } from './ZibLabTab';

declare global {
  interface ImportMetaEnv {
    /** The central account id that sees the staff tab (a build setting; none when unset). */
    readonly VITE_VANTORIA_STAFF_ACCOUNT_ID?: string;
  }
}

const STAFF_ACCOUNT_ID = staffAccountIdOf(import.meta.env.VITE_VANTORIA_STAFF_ACCOUNT_ID);

/** The tabs that have their view; the others join the list as they are built. */
const TAB_VIEWS: Partial<Record<SettingsTabId, ComponentType>> = {
  profile: MainProfileTab,
  'server-profiles': ServerProfilesTab,
  'account-security': AccountSecurityTab,
  voice: VoiceTab,
  notifications: NotificationsTab,
  appearance: AppearanceTab,
  'emotes-settings': EmotesTab,
  windows: DesktopTab,
  updates: UpdatesTab,
  'time-format': TimeFormatTab,
  language: LanguageTab,
  'streamer-mode': StreamerModeTab,
  'content-social': ContentSocialTab,
  'zib-lab': ZibLabTab,
  'central-staff': CentralStaffTab,
  'developer-debug': DeveloperPanel,
};
const AVAILABLE = new Set(Object.keys(TAB_VIEWS) as SettingsTabId[]);

const initialTabRequest = (data: unknown): unknown =>
  typeof data === 'object' && data !== null ? (data as { initialTab?: unknown }).initialTab : undefined;

/** "ServerBuild v…" of the realm in use, read once per opening. */
function ServerBuildLabel() {
  const [label, setLabel] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    api.get('/api/server').then(
      (reply) => live && setLabel(serverBuildLabelOf(reply)),
      () => live && setLabel(serverBuildLabelOf(null)),
    );
    return () => {
      live = false;
    };
  }, []);
  return label ? <span className="text-xs text-text-hint" data-testid="server-build-label">{label}</span> : null;
}

/** The dialog's content; mounted at each opening, so every opening starts locked, counted from zero and freshly loaded. */
function SettingsBody({ requested }: { requested: unknown }) {
  const { t } = useTranslation();
  const user = useAuthStore((s) => s.user);
  const localRealm = useAuthStore((s) => s.serverUrl);
  const realmCount = useServerStore((s) => s.servers.length);
  const activeRealm = useServerStore((s) => s.activeServerUrl);
  const [unlocked, setUnlocked] = useState(false);
  const centralAccount = user?.accountType === 'central';
  const listed = useMemo(
    () =>
      listedTabs(
        {
          centralAccount,
          realmCount,
          developerUnlocked: unlocked,
          accountId: user?.id === undefined ? null : String(user.id),
          staffAccountId: STAFF_ACCOUNT_ID,
          userAgent: navigator.userAgent,
        },
        AVAILABLE,
      ),
    [centralAccount, realmCount, unlocked, user?.id],
  );
  const [selected, setSelected] = useState<SettingsTabId | null>(() => initialTabOf(requested, listed));
  // narrow screens: the requested tab, else the list
  const [pane, setPane] = useState<'nav' | 'content'>(() => (selected !== null && selected === requested ? 'content' : 'nav'));
  const current = selected !== null && listed.includes(selected) ? selected : initialTabOf(undefined, listed);
  const View = current ? TAB_VIEWS[current] : undefined;
  const label = (id: SettingsTabId) => t(tabLabelKey(id, navigator.userAgent));
  const onRealm = centralAccount ? activeRealm !== null : localRealm !== null;

  return (
    <div className="flex h-full min-h-0" data-testid="settings-dialog">
      <nav
        aria-label={t('settings.userSettings')}
        className={`w-full shrink-0 flex-col gap-0.5 overflow-y-auto border-r border-border p-2 md:flex md:w-56 ${pane === 'nav' ? 'flex' : 'hidden'}`}
      >
        <div role="tablist" aria-orientation="vertical" className="flex flex-col gap-0.5">
          {listed.map((id) => (
            <button
              key={id}
              type="button"
              role="tab"
              data-tab={id}
              aria-selected={id === current}
              className={`rounded px-3 py-1.5 text-left text-sm ${id === current ? 'bg-bg-hover text-text-primary' : 'text-text-secondary hover:bg-bg-hover'}`}
              onClick={() => {
                setSelected(id);
                setPane('content');
              }}
            >
              {label(id)}
            </button>
          ))}
        </div>
        <div className="mt-auto flex flex-col gap-1 px-3 pt-4">
          <VersionLabel
            onFiveClicks={() => {
              if (unlocked) return;
              setUnlocked(true);
              setSelected('developer-debug');
              setPane('content');
            }}
          />
          {onRealm && <ServerBuildLabel />}
        </div>
      </nav>
      <section
        className={`min-w-0 flex-1 overflow-y-auto p-5 md:block ${pane === 'content' ? 'block' : 'hidden'}`}
        role="tabpanel"
        aria-label={current ? label(current) : undefined}
        data-testid={current ? `settings-tab-${current}` : undefined}
      >
        <button type="button" className="mb-3 text-sm text-text-secondary hover:underline md:hidden" onClick={() => setPane('nav')}>
          ← {t('common.back')}
        </button>
        {current && <h3 className="mb-4 text-lg font-semibold">{label(current)}</h3>}
        {View && <View key={current} />}
      </section>
    </div>
  );
}

/** The user's settings dialog: the tab list beside the chosen tab; on narrow screens one pane at a time. */
export function ProfileSettingsModal() {
  const { t } = useTranslation();
  const open = useUIStore((s) => s.activeModal === 'profileSettings');
  const data = useUIStore((s) => s.modalData);
  const close = useUIStore((s) => s.closeModal);
  // Each opening starts the tabs afresh (codes shown, unsaved fields), also when
  // the dialog opens again while its closing is still being drawn.
  const [openings, setOpenings] = useState(0);
  const [wasOpen, setWasOpen] = useState(open);
  if (open !== wasOpen) {
    setWasOpen(open);
    if (open) setOpenings((n) => n + 1);
  }
  return (
    <Modal open={open} onClose={close} title={t('settings.userSettings')} className="h-[min(48rem,calc(100vh-2rem))] max-w-5xl!" bodyClassName="min-h-0 flex-1 p-0 overflow-hidden!">
      {open && <SettingsBody key={`${openings}:${initialTabRequest(data)}`} requested={initialTabRequest(data)} />}
    </Modal>
  );
}
