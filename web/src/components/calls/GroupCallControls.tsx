import { useCallStore } from '../../calls/store';
import { useAuthStore } from '../../auth/store';

// A group's header buttons for calls: start one (audio or video), or join
// the group's call under way.

export function GroupCallButtons({ groupId, name, avatar }: { groupId: string; name: string; avatar: string | null }) {
  const inThis = useCallStore((s) => s.activeGroupCall?.groupChatId === groupId);
  const ongoing = useCallStore((s) => (Object.hasOwn(s.incomingGroupCalls, groupId) ? s.incomingGroupCalls[groupId] : null));
  if (useAuthStore.getState().user?.accountType !== 'central' || inThis) return null;
  if (ongoing) {
    return (
      <button
        type="button"
        className="rounded bg-green-700 px-2 py-0.5 text-xs text-white"
        onClick={() => void useCallStore.getState().joinGroupCall({ callId: ongoing.callId, groupChatId: groupId, groupName: name, groupAvatar: avatar, mediaType: ongoing.mediaType })}
      >
        Join call
      </button>
    );
  }
  return (
    <>
      <button type="button" title="Start audio call" aria-label="Start audio call" onClick={() => void useCallStore.getState().initiateGroupCall(groupId, name, avatar, 'audio')}>
        📞
      </button>
      <button type="button" title="Start video call" aria-label="Start video call" onClick={() => void useCallStore.getState().initiateGroupCall(groupId, name, avatar, 'video')}>
        📹
      </button>
    </>
  );
}
