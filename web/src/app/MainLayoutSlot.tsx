import { useTranslation } from 'react-i18next';
import { OwnerClaimBanner } from '../components/auth';
import { RealmRail, RealmsLayer } from '../components/realms';
import { ConnectionBanner } from './ConnectionBanner';
import { useAuthStore } from '../stores/authStore';

/**
 * Stand-in for the main layout until it arrives: who is signed in, the
 * sections it will hold.
 */
export function MainLayoutSlot() {
  const { t } = useTranslation();
  const user = useAuthStore((s) => s.user);
  const serverUrl = useAuthStore((s) => s.serverUrl);
  return (
    <div className="flex h-full">
      {user?.accountType === 'central' && <RealmRail />}
      <RealmsLayer />
      <ConnectionBanner />
    <main className="flex h-full flex-1 flex-col" data-testid="main-layout">
      <OwnerClaimBanner />
      <nav className="flex gap-4 border-b border-border bg-bg-sidebar px-4 py-3 text-sm text-text-secondary">
        <span>{t('nav.home')}</span>
        <span>{t('nav.directChats')}</span>
        <span>{t('nav.friends')}</span>
        <span>{t('nav.servers')}</span>
        <span>{t('nav.notifications')}</span>
      </nav>
      <section className="flex flex-1 flex-col items-center justify-center gap-3 p-6">
        <p className="text-lg text-text-primary" data-testid="signed-in-user">
          {user?.username}
        </p>
        <p className="text-sm text-text-hint" data-testid="signed-in-kind">
          {user?.accountType === 'central' ? 'central' : `local ${serverUrl ?? ''}`}
        </p>
      </section>
    </main>
    </div>
  );
}
