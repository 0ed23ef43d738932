import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useFriendsStore } from '../../friends/store';
import { useAuthStore } from '../../auth/store';
import { useUIStore } from '../../layout/store';
import { Modal } from '../ui';
import { AddFriendForm, FriendCard, PendingLists, StoreError } from './parts';

// The "friends" dialog: the friend list, pending requests and the add form.
// Opening it loads both lists; closing it returns to the first tab and
// clears the inputs.

type Tab = 'friends' | 'pending' | 'add';
const TABS: readonly Tab[] = ['friends', 'pending', 'add'];

/** The tab the dialog was opened on (a notification opens "pending"), else the first. */
function requestedTab(): Tab {
  const data = useUIStore.getState().modalData;
  const tab = typeof data === 'object' && data !== null ? (data as { tab?: unknown }).tab : undefined;
  return TABS.find((t) => t === tab) ?? 'friends';
}

export function FriendsModal() {
  const { t } = useTranslation();
  const open = useUIStore((s) => s.activeModal === 'friends');
  const close = useUIStore((s) => s.closeModal);
  return (
    <Modal open={open} onClose={close} title={t('friends.title')} className="max-w-xl">
      {/* the body is made anew at each opening: the asked-for tab, empty inputs */}
      {open && <FriendsBody />}
    </Modal>
  );
}

function FriendsBody() {
  const { t } = useTranslation();
  const central = useAuthStore((s) => s.user?.accountType === 'central');
  const friends = useFriendsStore((s) => s.friends);
  const incoming = useFriendsStore((s) => s.incoming.length);
  const [tab, setTab] = useState<Tab>(requestedTab);

  useEffect(() => {
    useFriendsStore.getState().clearError();
    if (!central) return;
    void useFriendsStore.getState().fetchFriends({ force: true });
    void useFriendsStore.getState().fetchRequests({ force: true });
  }, [central]);

  const tabs: Array<[Tab, string]> = [
    ['friends', t('friends.tabFriends', { count: friends.length })],
    ['pending', incoming > 0 ? t('friends.tabPendingCount', { count: incoming }) : t('friends.tabPending')],
    ['add', t('friends.tabAdd')],
  ];

  if (!central) {
    return (
      <p data-testid="friends-dialog" className="text-text-secondary">
        {t('friends.centralOnly')}
      </p>
    );
  }
  return (
    <div data-testid="friends-dialog" className="flex min-h-40 flex-col gap-3">
      <div role="tablist" className="flex gap-1 border-b border-border">
        {tabs.map(([id, label]) => (
          <button
            key={id}
            type="button"
            role="tab"
            aria-selected={tab === id}
            onClick={() => {
              useFriendsStore.getState().clearError();
              setTab(id);
            }}
            className={`-mb-px border-b-2 px-3 py-1.5 text-sm ${tab === id ? 'border-accent text-text-primary' : 'border-transparent text-text-secondary hover:text-text-primary'}`}
          >
            {label}
          </button>
        ))}
      </div>
      {tab === 'friends' &&
        (friends.length === 0 ? (
          <p className="text-sm text-text-hint">{t('friends.noFriends')}</p>
        ) : (
          <ul className="flex flex-col gap-2">
            {friends.map((f) => (
              <FriendCard key={f.id} friend={f} />
            ))}
          </ul>
        ))}
      {tab === 'pending' && <PendingLists />}
      {tab === 'add' && <AddFriendForm />}
      {tab !== 'add' && <StoreError />}
    </div>
  );
}
