import { useAuthStore } from '../../../stores/authStore';
import { useUIStore } from '../../../stores/uiStore';
import { AccountSecurityTab } from '../../security';
import { Modal } from '../../ui';
import { LazyDialogSlot } from './LazyDialogSlot';

const initialTabOf = (data: unknown): unknown => (typeof data === 'object' && data !== null ? (data as { initialTab?: unknown }).initialTab : undefined);

/**
 * Stand-in for the settings dialog: until it exists, a central account opened on "account-security" sees that tab;
 * everything else is the empty frame.
 */
export function ProfileSettingsModal() {
  const open = useUIStore((s) => s.activeModal === 'profileSettings');
  const security = useUIStore((s) => initialTabOf(s.modalData) === 'account-security');
  const central = useAuthStore((s) => s.user?.accountType === 'central');
  const close = useUIStore((s) => s.closeModal);
  if (!(security && central)) return <LazyDialogSlot id="profileSettings" title="Personal Settings" />;
  return (
    <Modal open={open} onClose={close} title="Personal Settings" className="max-w-2xl">
      <div data-testid="settings-tab-account-security">
        {open && <AccountSecurityTab />}
      </div>
    </Modal>
  );
}
