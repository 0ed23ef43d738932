import { memo, useMemo } from 'react';
import { formatMessageTime } from '../../lib/time';
import { safeUrl } from '../../lib/safeUrl';
import { useMessageStore } from '../../messages/realm';
import type { RealmMessage } from '../../messages/model';
import type { TimeFormat } from '../../settings/store';
import { useUIStore } from '../../layout/store';
import { MediaBatchRow, authorDisplayName, realmMessageCapabilities, useNickname, type BatchMessage, type MessageChannelRights } from '../messages';

// A realm media batch: the shared strip, with pin and delete by the same
// rights as a single row.

export interface RealmMediaBatchProps {
  messages: readonly RealmMessage[];
  showHeader: boolean;
  realmBase: string | null;
  timeFormat: TimeFormat;
  rights: MessageChannelRights;
  ownId: string | null;
  mediaChannel: boolean;
  pins: ReadonlySet<string>;
}

function RealmMediaBatchView({ messages, showHeader, realmBase, timeFormat, rights, ownId, mediaChannel, pins }: RealmMediaBatchProps) {
  const first = messages[0];
  const nickname = useNickname(first.user_id);
  const shown = useMemo(() => messages.map((m) => (pins.has(m.id) ? { ...m, pinned: true } : m)), [messages, pins]);
  const capsOf = (m: BatchMessage) => {
    const own = ownId !== null && String((m as RealmMessage).user_id) === ownId;
    return realmMessageCapabilities({ own, mediaChannel, pending: false, rights });
  };
  return (
    <MediaBatchRow
      messages={shown}
      showHeader={showHeader}
      authorName={authorDisplayName(nickname, first.display_name, first.username)}
      authorAvatarUrl={safeUrl(first.avatar, realmBase)}
      authorIsOwner={first.is_owner === 1}
      timestampLabel={formatMessageTime(first.created_at, timeFormat)}
      realmBase={realmBase}
      canPin={(m) => capsOf(m).canPin}
      canDelete={(m) => capsOf(m).canDelete}
      canDeleteBatch={rights.privileged || rights.canManageMessages}
      onTogglePin={(m) => {
        const store = useMessageStore.getState();
        const run = pins.has(m.id) ? store.unpinMessage(first.channel_id, m.id) : store.pinMessage(first.channel_id, m.id);
        run.catch(() => {});
      }}
      onDelete={(m) => useUIStore.getState().openModal('deleteMessage', messages.find((x) => x.id === m.id) ?? m)}
    />
  );
}

const sameList = (a: readonly RealmMessage[], b: readonly RealmMessage[]) => a.length === b.length && a.every((m, i) => m === b[i]);

/** Redrawn only when a message of the batch or a setting changed (a new slice of the same messages is no change). */
export const RealmMediaBatch = memo(RealmMediaBatchView, (prev, next) => {
  const { messages: pm, ...pr } = prev;
  const { messages: nm, ...nr } = next;
  return sameList(pm, nm) && (Object.keys(pr) as Array<keyof typeof pr>).every((k) => pr[k] === nr[k]);
});
