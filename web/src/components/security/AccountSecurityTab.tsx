import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useAuthStore } from '../../auth/store';
import { BackupCodesSection } from './BackupCodesSection';
import { DevicesSection } from './DevicesSection';
import { SecurityKeysSection } from './SecurityKeysSection';
import { TwoFactorKeySection } from './TwoFactorKeySection';

/** The "Account Security" tab of the settings: what proves a central account, and its devices. */
export function AccountSecurityTab() {
  const { t } = useTranslation();
  const central = useAuthStore((s) => s.user?.accountType === 'central');
  // removing a key may downgrade devices: the device list reads them again
  const [devicesVersion, setDevicesVersion] = useState(0);
  if (!central) return null;
  return (
    <div data-testid="account-security" className="flex flex-col gap-6">
      <header>
        <h2 className="text-lg font-semibold">{t('security.title')}</h2>
        <p className="text-sm text-text-secondary">{t('security.description')}</p>
      </header>
      <BackupCodesSection />
      <TwoFactorKeySection />
      <SecurityKeysSection onDevicesChanged={() => setDevicesVersion((n) => n + 1)} />
      <DevicesSection reloadKey={devicesVersion} />
    </div>
  );
}
