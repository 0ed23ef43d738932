import { useTranslation } from 'react-i18next';
import { useCallStore } from '../../calls/store';
import { useGroupChatStore } from '../../dms/groups';
import { GroupBadge } from './CallCards';

// "Ongoing Voice Calls" of the home side column: the group calls under way,
// newest first, each with "Join", or "In Call" for the current one.

export function OngoingVoiceCalls() {
  const { t } = useTranslation();
  const incoming = useCallStore((s) => s.incomingGroupCalls);
  const current = useCallStore((s) => s.activeGroupCall?.callId ?? null);
  const groups = useGroupChatStore((s) => s.groups);
  const list = Object.values(incoming).sort((a, b) => b.receivedAt - a.receivedAt);
  if (list.length === 0) return null;
  return (
    <section className="flex flex-col gap-1" data-testid="ongoing-voice-calls">
      <h3 className="px-2 text-xs font-bold uppercase text-text-hint">{t('nav.ongoingVoiceCalls')}</h3>
      {list.map((c) => {
        const group = groups.find((g) => g.id === c.groupChatId);
        const name = group?.name ?? 'Group Chat';
        return (
          <div key={c.groupChatId} className="flex items-center gap-2 rounded px-2 py-1 text-sm">
            <GroupBadge id={c.groupChatId} name={name} avatar={group?.avatar ?? null} size={24} />
            <span className="min-w-0 flex-1 truncate">{name}</span>
            {c.callId === current ? (
              <span className="text-xs text-green-500">In Call</span>
            ) : (
              <button
                type="button"
                className="rounded bg-green-700 px-2 py-0.5 text-xs text-white"
                onClick={() => void useCallStore.getState().joinGroupCall({ callId: c.callId, groupChatId: c.groupChatId, groupName: name, groupAvatar: group?.avatar ?? null, mediaType: c.mediaType })}
              >
                Join
              </button>
            )}
          </div>
        );
      })}
    </section>
  );
}
