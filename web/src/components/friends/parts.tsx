import { useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { resolveCentralMediaUrl } from '../../api/central';
import type { Friend } from '../../friends/records';
import { useFriendsStore } from '../../friends/store';
import { useUIStore } from '../../layout/store';
import { openConversation } from '../dms';
import { Button, ConfirmDialog, Input } from '../ui';

// Pieces the friends dialog and the home hub share: friend cards, the
// pending lists and the add form.

export function FriendAvatar({ src, name, size = 32 }: { src: string | null | undefined; name: string; size?: number }) {
  const url = resolveCentralMediaUrl(src);
  const style = { width: size, height: size };
  if (url) return <img src={url} alt="" style={style} className="shrink-0 rounded-full object-cover" />;
  return (
    <span aria-hidden style={style} className="flex shrink-0 items-center justify-center rounded-full bg-bg-deepest text-xs font-semibold">
      {name.charAt(0).toUpperCase()}
    </span>
  );
}

const openProfile = (f: Friend) => useUIStore.getState().openModal('profileView', { userId: f.id, username: f.username, avatar: f.avatar, accountType: 'central' });

/** "Message": home, the "dms" tab and the conversation with that friend. */
export function messageFriend(f: Friend): void {
  useUIStore.getState().closeModal();
  void openConversation({ userId: f.id, username: f.username, avatar: f.avatar });
}

/** One friend: banner, avatar, name (opens the profile), "Friend", "Message", "Remove Friend"; `extra` below. */
export function FriendCard({ friend, extra }: { friend: Friend; extra?: ReactNode }) {
  const { t } = useTranslation();
  const [confirming, setConfirming] = useState(false);
  const banner = resolveCentralMediaUrl(friend.banner);
  return (
    <li className="overflow-hidden rounded border border-border bg-bg-sidebar" data-testid="friend-card" data-friend-id={friend.id}>
      <div className="h-10 bg-bg-deepest bg-cover bg-center" style={banner ? { backgroundImage: `url("${banner}")` } : undefined} aria-hidden />
      <div className="flex items-center gap-2 p-2">
        <FriendAvatar src={friend.avatar} name={friend.username} />
        <div className="min-w-0 flex-1">
          <button type="button" className="block max-w-full truncate font-semibold hover:underline" onClick={() => openProfile(friend)}>
            {friend.username}
          </button>
          <span className="text-xs text-text-hint">{t('friends.friend')}</span>
        </div>
        <Button size="sm" onClick={() => messageFriend(friend)}>
          {t('friends.message')}
        </Button>
        <Button size="sm" variant="ghost" onClick={() => setConfirming(true)}>
          {t('friends.removeFriend')}
        </Button>
      </div>
      {extra}
      <ConfirmDialog
        open={confirming}
        title={t('friends.removeFriend')}
        message={t('friends.removeConfirm', { username: friend.username })}
        confirmText={t('friends.removeFriend')}
        variant="danger"
        onCancel={() => setConfirming(false)}
        onConfirm={() => {
          setConfirming(false);
          void useFriendsStore.getState().removeFriend(friend.id);
        }}
      />
    </li>
  );
}

export function StoreError() {
  const error = useFriendsStore((s) => s.error);
  if (!error) return null;
  return (
    <p role="alert" className="text-sm text-danger" data-testid="friends-error">
      {error}
    </p>
  );
}

/** "Incoming" (Accept, Reject) and "Outgoing" (Cancel), or "No pending requests.". */
export function PendingLists() {
  const { t } = useTranslation();
  const incoming = useFriendsStore((s) => s.incoming);
  const outgoing = useFriendsStore((s) => s.outgoing);
  const store = useFriendsStore.getState;
  if (incoming.length === 0 && outgoing.length === 0) return <p className="text-sm text-text-hint">{t('friends.noPending')}</p>;
  const row = (key: string, name: string, avatar: string | null | undefined, actions: ReactNode) => (
    <li key={key} className="flex items-center gap-2 rounded bg-bg-sidebar p-2" data-testid="friend-request">
      <FriendAvatar src={avatar} name={name} />
      <span className="min-w-0 flex-1 truncate">{name}</span>
      {actions}
    </li>
  );
  return (
    <div className="flex flex-col gap-3">
      {incoming.length > 0 && (
        <section>
          <h3 className="mb-1 text-xs font-bold uppercase text-text-hint">{t('friends.incoming')}</h3>
          <ul className="flex flex-col gap-1">
            {incoming.map((r) =>
              row(
                r.id,
                r.from_username,
                r.from_avatar,
                <>
                  <Button size="sm" onClick={() => void store().acceptRequest(r.id)}>
                    {t('friends.accept')}
                  </Button>
                  <Button size="sm" variant="ghost" onClick={() => void store().rejectRequest(r.id)}>
                    {t('friends.reject')}
                  </Button>
                </>,
              ),
            )}
          </ul>
        </section>
      )}
      {outgoing.length > 0 && (
        <section>
          <h3 className="mb-1 text-xs font-bold uppercase text-text-hint">{t('friends.outgoing')}</h3>
          <ul className="flex flex-col gap-1">
            {outgoing.map((r) =>
              row(
                r.id,
                r.to_username,
                r.to_avatar,
                <Button size="sm" variant="ghost" onClick={() => void store().rejectRequest(r.id)}>
                  {t('friends.cancel')}
                </Button>,
              ),
            )}
          </ul>
        </section>
      )}
    </div>
  );
}

/** The add form; the parent keys it to clear it. */
export function AddFriendForm() {
  const { t } = useTranslation();
  const [username, setUsername] = useState('');
  const [busy, setBusy] = useState(false);
  const [sentTo, setSentTo] = useState<string | null>(null);
  const submit = async () => {
    const name = username.trim();
    if (!name || busy) return;
    setBusy(true);
    setSentTo(null);
    await useFriendsStore.getState().sendRequest(name);
    setBusy(false);
    if (!useFriendsStore.getState().error) {
      setSentTo(name);
      setUsername('');
    }
  };
  return (
    <form
      className="flex flex-col gap-2"
      onSubmit={(e) => {
        e.preventDefault();
        void submit();
      }}
    >
      <p className="text-sm text-text-secondary">{t('friends.addHint')}</p>
      <Input label={t('friends.username')} placeholder={t('friends.usernamePlaceholder')} value={username} onChange={(e) => setUsername(e.target.value)} autoComplete="off" />
      <div>
        <Button type="submit" disabled={busy || username.trim() === ''}>
          {busy ? t('friends.sending') : t('friends.sendRequest')}
        </Button>
      </div>
      {sentTo && (
        <p className="text-sm text-success" role="status">
          {t('friends.requestSent', { username: sentTo })}
        </p>
      )}
      <StoreError />
    </form>
  );
}
