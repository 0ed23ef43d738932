import { memo, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { GroupCallButtons, GroupCallPanel, useCallStore } from '../calls';
import { openProfile } from '../people';
import { resolveCentralMediaUrl } from '../../api/central';
import { GROUP_TEXTS, emitGroupTyping, groupTimeline, orderMembers, useGroupChatStore, type GroupDetail, type GroupMember } from '../../dms/groups';
import type { GroupMessage } from '../../messages/model';
import { WINDOW_KEEP, WINDOW_MAX } from '../../messages/timelineStore';
import { RETENTION_DAYS, retentionLabel } from '../../dms/records';
import { createDmTyping } from '../../dms/store';
import { useFriendsStore } from '../../friends/store';
import { useAuthStore } from '../../auth/store';
import { useSettingsStore } from '../../settings/store';
import { MessageRow } from '../chat';
import { Composer, mediaMaxMb, type ComposerSendTarget } from '../composer';
import { ChatRows, MessageAttachments, MessageText, ReactionChips, SystemMessageRow, useListProbe, type ActionHandlers, type ChatRowProps } from '../messages';
import { AUTH_BASE } from '../../api/config';
import { Checkbox, ConfirmDialog, insideWindowAt, Modal, Select } from '../ui';
import { conversationTime, joinsPrevious, placeholderAvatar } from './rowRules';

// The home hub's "groupChats" tab: the group rows and "Create A Group Chat"
// in the sidebar; the open group (messages, members, its dialogs) in the hub.

/** How many members "@" offers at once in a group. */
const GROUP_MENTION_LIMIT = 8;
// Parts drawn again only when their own props change, not for every message that comes into the list.
const ChatComposer = memo(Composer);
const CallButtons = memo(GroupCallButtons);

interface Friend {
  id: string;
  username: string;
}

/** The friend list, loaded again when a dialog opens (null until then). */
function useFriends(): Friend[] | null {
  const friends = useFriendsStore((s) => s.friends);
  const [loaded, setLoaded] = useState(false);
  useEffect(() => {
    let alive = true;
    void useFriendsStore
      .getState()
      .fetchFriends({ force: true })
      .finally(() => alive && setLoaded(true));
    return () => {
      alive = false;
    };
  }, []);
  return loaded ? friends : null;
}

function CreateGroupDialog({ onClose }: { onClose: () => void }) {
  const friends = useFriends();
  const [name, setName] = useState('');
  const [days, setDays] = useState(365);
  const [picked, setPicked] = useState<string[]>([]);
  const [busy, setBusy] = useState(false);
  const error = useGroupChatStore((s) => s.error);
  const create = async () => {
    setBusy(true);
    const id = await useGroupChatStore.getState().createGroup(name.trim(), picked, days);
    setBusy(false);
    if (id) onClose();
  };
  return (
    <Modal open onClose={onClose} title="Create A Group Chat">
      <div className="flex flex-col gap-2 text-sm" data-testid="create-group">
        <label className="flex flex-col gap-1">
          Group Chat Name
          <input value={name} maxLength={80} placeholder="Weekend squad" onChange={(e) => setName(e.target.value)} className="rounded border border-border bg-bg-input px-2 py-1" />
        </label>
        <label className="flex flex-col gap-1">
          Retention
          <Select value={days} onChange={(e) => setDays(Number(e.target.value))} className="rounded border border-border bg-bg-input px-2 py-1">
            {RETENTION_DAYS.map((d) => (
              <option key={d} value={d}>
                {retentionLabel(d)}
              </option>
            ))}
          </Select>
        </label>
        <p className="font-semibold">Add Friends (Directly, No Invite)</p>
        {friends !== null && friends.length === 0 && <p className="text-text-hint">You need friends before creating a group chat.</p>}
        {friends?.map((f) => (
          <label key={f.id} className="flex items-center gap-2">
            <Checkbox checked={picked.includes(f.id)} onChange={(e) => setPicked(e.target.checked ? [...picked, f.id] : picked.filter((id) => id !== f.id))} />
            {f.username}
          </label>
        ))}
        {error && (
          <p role="alert" className="text-danger">
            {error}
          </p>
        )}
        <button type="button" disabled={!name.trim() || busy} onClick={() => void create()} className="rounded bg-accent-fill px-3 py-1 text-white disabled:opacity-50">
          {busy ? 'Creating...' : 'Create A Group Chat'}
        </button>
      </div>
    </Modal>
  );
}

export function GroupChatRows() {
  const unsorted = useGroupChatStore((s) => s.groups);
  // newest message first, else newest change
  const groups = useMemo(() => [...unsorted].sort((a, b) => (b.lastMessageAt ?? b.updatedAt ?? 0) - (a.lastMessageAt ?? a.updatedAt ?? 0)), [unsorted]);
  const active = useGroupChatStore((s) => s.activeGroupId);
  const [creating, setCreating] = useState(false);
  return (
    <div className="flex flex-col gap-1" data-testid="group-list">
      <button type="button" className="rounded bg-bg-deepest px-2 py-1 text-left text-sm" onClick={() => setCreating(true)}>
        Create A Group Chat
      </button>
      {groups.length === 0 ? (
        <>
          <p className="px-2 text-sm text-text-hint">No group chats yet.</p>
          <p className="px-2 text-xs text-text-hint">Create a group chat to add friends directly (no invite flow) and manage retention as the owner.</p>
        </>
      ) : (
        groups.map((g) => (
          <button
            key={g.id}
            type="button"
            data-testid="group-row"
            aria-current={g.id === active ? 'page' : undefined}
            onClick={() => void useGroupChatStore.getState().selectGroup(g.id)}
            className={`flex items-center gap-2 rounded px-2 py-1 text-left text-sm ${g.id === active ? 'bg-bg-hover' : 'hover:bg-bg-hover'}`}
          >
            <span className="min-w-0 flex-1 truncate">{g.name}</span>
            {g.unreadCount > 0 && <span className="rounded-full bg-danger-fill px-1.5 text-xs text-white">{g.unreadCount}</span>}
          </button>
        ))
      )}
      {creating && <CreateGroupDialog onClose={() => setCreating(false)} />}
    </div>
  );
}

const MembersPanel = memo(function MembersPanel({ group }: { group: GroupDetail }) {
  const me = useAuthStore((s) => s.user);
  const [menu, setMenu] = useState<{ member: GroupMember; x: number; y: number } | null>(null);
  const [removing, setRemoving] = useState<GroupMember | null>(null);
  const { online, offline } = useMemo(() => orderMembers(group.members), [group.members]);
  const isOwner = group.ownerId === String(me?.id);
  const copy = (text: string) => void navigator.clipboard?.writeText(text).catch(() => {});
  const row = (m: GroupMember) => (
    <li key={m.id}>
      <button
        type="button"
        data-testid="group-member"
        className="w-full truncate rounded px-2 py-0.5 text-left hover:bg-bg-hover"
        onClick={() => openProfile(m.id, { centralId: m.id })}
        onContextMenu={(e) => {
          e.preventDefault();
          setMenu({ member: m, x: e.clientX, y: e.clientY });
        }}
      >
        {m.isOwner ? '👑 ' : ''}
        {m.displayName || m.username}
      </button>
    </li>
  );
  return (
    <aside className="w-56 shrink-0 overflow-y-auto border-l border-border p-2 text-sm" data-testid="group-members">
      <h3 className="font-semibold">Members -- {group.members.length}</h3>
      <p className="mt-2 text-xs uppercase text-text-hint">Online - {online.length}</p>
      <ul>{online.map(row)}</ul>
      <p className="mt-2 text-xs uppercase text-text-hint">Offline - {offline.length}</p>
      <ul>{offline.map(row)}</ul>
      {menu && (
        <div role="menu" className="fixed z-50 rounded bg-bg-elevated p-1 shadow" ref={insideWindowAt(menu.x, menu.y)} style={{ left: menu.x, top: menu.y }} onMouseLeave={() => setMenu(null)}>
          <button type="button" role="menuitem" className="block w-full px-2 py-1 text-left" onClick={() => (copy(menu.member.username), setMenu(null))}>
            Copy Username
          </button>
          <button type="button" role="menuitem" className="block w-full px-2 py-1 text-left" onClick={() => (copy(menu.member.id), setMenu(null))}>
            Copy User ID
          </button>
          {isOwner && menu.member.id !== group.ownerId && (
            <button type="button" role="menuitem" className="block w-full px-2 py-1 text-left text-danger" onClick={() => (setRemoving(menu.member), setMenu(null))}>
              Remove Member
            </button>
          )}
        </div>
      )}
      <ConfirmDialog
        open={removing !== null}
        title="Remove Member"
        message={removing ? `Remove ${removing.username} from ${group.name}?` : ''}
        confirmText="Remove Member"
        variant="danger"
        onConfirm={() => {
          const m = removing;
          setRemoving(null);
          if (m) void useGroupChatStore.getState().removeMember(group.id, m.id);
        }}
        onCancel={() => setRemoving(null)}
      />
    </aside>
  );
});

function AddMembersDialog({ group, onClose }: { group: GroupDetail; onClose: () => void }) {
  const friends = useFriends();
  const [picked, setPicked] = useState<string[]>([]);
  const eligible = (friends ?? []).filter((f) => !group.members.some((m) => m.id === f.id));
  const add = async () => {
    await useGroupChatStore.getState().addMembers(group.id, picked);
    onClose();
  };
  return (
    <Modal open onClose={onClose} title="Add Members">
      <div className="flex flex-col gap-2 text-sm" data-testid="add-members">
        <p className="text-text-hint">Only the owner can add members, and they must already be your friends.</p>
        {friends !== null && eligible.length === 0 && <p>No eligible friends to add.</p>}
        {eligible.map((f) => (
          <label key={f.id} className="flex items-center gap-2">
            <Checkbox checked={picked.includes(f.id)} onChange={(e) => setPicked(e.target.checked ? [...picked, f.id] : picked.filter((id) => id !== f.id))} />
            {f.username}
          </label>
        ))}
        <button type="button" disabled={picked.length === 0} onClick={() => void add()} className="rounded bg-accent-fill px-3 py-1 text-white disabled:opacity-50">
          Add Members
        </button>
      </div>
    </Modal>
  );
}

function ChangePhotoDialog({ group, onClose }: { group: GroupDetail; onClose: () => void }) {
  const [file, setFile] = useState<File | null>(null);
  const [busy, setBusy] = useState(false);
  const save = async () => {
    if (!file) return;
    setBusy(true);
    const ok = await useGroupChatStore.getState().updateAvatar(group.id, file);
    setBusy(false);
    if (ok) onClose();
  };
  return (
    <Modal open onClose={onClose} title="Change group photo">
      <div className="flex flex-col gap-2 text-sm">
        <input type="file" accept="image/*" aria-label="Group photo" onChange={(e) => setFile(e.target.files?.[0] ?? null)} />
        <button type="button" disabled={!file || busy} onClick={() => void save()} className="rounded bg-accent-fill px-3 py-1 text-white disabled:opacity-50">
          {busy ? 'Updating...' : 'Change Photo'}
        </button>
      </div>
    </Modal>
  );
}

function GroupRetentionDialog({ group, onClose }: { group: GroupDetail; onClose: () => void }) {
  const me = useAuthStore((s) => s.user);
  const isOwner = group.ownerId === String(me?.id);
  return (
    <Modal open onClose={onClose} title="Group Retention Settings">
      <div className="flex flex-col gap-2 text-sm">
        {isOwner ? (
          <>
            <p>As the owner, you control message retention for this group chat.</p>
            <label className="flex flex-col gap-1">
              Message Retention
              <Select
                value={group.retentionDays}
                onChange={(e) => void useGroupChatStore.getState().updateRetention(group.id, Number(e.target.value))}
                className="rounded border border-border bg-bg-input px-2 py-1"
              >
                {RETENTION_DAYS.map((d) => (
                  <option key={d} value={d}>
                    {retentionLabel(d)}
                  </option>
                ))}
              </Select>
            </label>
            <p>Messages use the selected retention period.</p>
            <p>Attachments follow your retention setting (7-180 days exact).</p>
            <p>At 1 year+, files over 25MB expire in 90 days and files at/under 25MB expire in 180 days.</p>
          </>
        ) : (
          <p>Only the owner can change retention settings.</p>
        )}
      </div>
    </Modal>
  );
}

function GroupEncryptionDialog({ group, onClose }: { group: GroupDetail | null; onClose: () => void }) {
  return (
    <Modal open onClose={onClose} title="Group Chat Encryption">
      <div className="flex flex-col gap-2 text-sm" data-testid="group-encryption">
        <p>Group chats use encrypted messages with versioned group keys.</p>
        <p>When the owner removes a member, the group key rotates for future messages so removed members cannot decrypt new messages.</p>
        <p>Removed members also lose access to the group chat and its message history in the official client.</p>
        <p>Already-downloaded plaintext on a removed member's device cannot be remotely revoked.</p>
        <p className="font-semibold">{group ? `Current key version: KV${group.activeKeyVersion ?? 0}` : 'No active group chat selected.'}</p>
      </div>
    </Modal>
  );
}

interface GroupRowProps {
  message: GroupMessage;
  grouped: boolean;
  groupId: string;
  own: boolean;
  editing: boolean;
  onEditing: (id: string | null) => void;
  onDelete: (id: string) => void;
}

const GroupRow = memo(function GroupRow({ message, grouped, groupId, own, editing, onEditing, onDelete }: GroupRowProps) {
  const timeFormat = useSettingsStore((s) => s.timeFormat);
  const [draft, setDraft] = useState(message.text);
  const readable = !message.unreadable;
  const handlers = useMemo<ActionHandlers>(
    () =>
      own
        ? {
            edit: () => {
              setDraft(message.text);
              onEditing(message.id);
            },
            delete: () => onDelete(message.id),
          }
        : {},
    [own, message.id, message.text, onEditing, onDelete],
  );
  if (message.messageType === 'system') {
    return (
      <div data-testid="group-message" data-message-id={message.id}>
        <SystemMessageRow messageType="system" systemType={message.systemType} systemData={(message.systemData as Record<string, unknown>) ?? null} text={message.text} timestampLabel={conversationTime(message.createdAt, timeFormat)} />
      </div>
    );
  }
  const save = () => {
    const text = draft.trim();
    // an emptied text is not a delete: the box stays open until it is cancelled
    if (!text) return;
    onEditing(null);
    if (text !== message.text.trim()) {
      void Promise.resolve(groupTimeline.edit(groupId, message.id, text)).catch((e: unknown) => useGroupChatStore.setState({ error: e instanceof Error ? e.message : GROUP_TEXTS.edit }));
    }
  };
  const name = message.senderDisplayName || message.senderUsername;
  return (
    <div data-testid="group-message" data-message-id={message.id} data-own={own ? 'true' : undefined}>
      <MessageRow
        messageId={message.id}
        authorName={name}
        authorAvatarUrl={message.senderAvatar ?? placeholderAvatar(message.senderUsername)}
        authorPrefix={message.senderIsOwner ? <span aria-label="Owner">👑</span> : undefined}
        timestampLabel={conversationTime(message.createdAt, timeFormat)}
        isGrouped={grouped}
        bodyContent={
          readable ? (
            <>
              {message.text && <MessageText text={message.text} />}
              {message.editedAt ? <span className="ml-1 text-xs text-text-hint">(edited)</span> : null}
            </>
          ) : (
            <span className="italic text-text-hint">{message.text}</span>
          )
        }
        attachmentContent={message.attachments.length ? <MessageAttachments attachments={message.attachments} tags={message.nsfwTags} realmBase={AUTH_BASE} /> : undefined}
        reactionContent={<ReactionChips reactions={message.reactions} canReact onToggle={(emoji) => void groupTimeline.react(groupId, message.id, emoji)} />}
        capabilities={{ canEdit: own && readable, canDelete: own }}
        actionHandlers={handlers}
        isEditing={editing}
        editContent={draft}
        onEditChange={setDraft}
        onEditSave={save}
        onEditCancel={() => onEditing(null)}
      />
    </div>
  );
});

interface GroupRowsShared {
  groupId: string;
  myId: string;
  onEditing: (id: string | null) => void;
  onDelete: (id: string) => void;
}

/** A row of the group's list. */
function GroupListRow({ message: m, previous, marks, shared }: ChatRowProps<GroupMessage, GroupRowsShared>) {
  return (
    <GroupRow
      message={m}
      grouped={joinsPrevious(m, previous)}
      groupId={shared.groupId}
      own={m.senderId === shared.myId}
      editing={marks.editing === m.id}
      onEditing={shared.onEditing}
      onDelete={shared.onDelete}
    />
  );
}

function GroupView({ groupId }: { groupId: string }) {
  const summary = useGroupChatStore((s) => s.groups.find((g) => g.id === groupId) ?? null);
  const detail = useGroupChatStore((s) => s.groupDetailsById[groupId] ?? null);
  const messages = groupTimeline.useList(groupId);
  const hasOlder = groupTimeline.useHasOlder(groupId);
  const trimAtEnd = useCallback(() => groupTimeline.trim(groupId, WINDOW_KEEP, WINDOW_MAX), [groupId]);
  const typingIds = useGroupChatStore((s) => s.typingByGroupId[groupId]);
  const [showMembers, setShowMembers] = useState(true);
  // during this group's call the chat is a panel that can be hidden
  const inCall = useCallStore((s) => s.activeGroupCall?.groupChatId === groupId);
  const [chatOpen, setChatOpen] = useState(true);
  const maxMb = mediaMaxMb(useAuthStore((s) => s.serverInfo));
  const memberNames = useMemo(() => (detail?.members ?? []).map((m) => ({ username: m.username })), [detail]);
  const [dialog, setDialog] = useState<'retention' | 'encryption' | 'members' | 'photo' | null>(null);
  const [editing, setEditing] = useState<string | null>(null);
  const [deleting, setDeleting] = useState<string | null>(null);
  const onDelete = useCallback((id: string) => setDeleting(id), []);
  const me = useAuthStore((s) => s.user);
  const myId = me ? String(me.id) : '';
  const isOwner = summary?.ownerId === String(me?.id);
  const scroller = useRef<HTMLDivElement>(null);
  const list = useMemo(() => messages ?? [], [messages]);
  useListProbe(groupId, list);
  const olderButton = useMemo(
    () =>
      hasOlder ? (
        <button type="button" className="w-full py-1 text-center text-xs text-text-hint" onClick={() => void groupTimeline.loadOlder(groupId)}>
          Load Older
        </button>
      ) : null,
    [hasOlder, groupId],
  );

  const target = useMemo<ComposerSendTarget>(() => {
    const signal = createDmTyping((event) => emitGroupTyping(groupId, event));
    return {
      placeholder: 'Message the group',
      typing: signal,
      files: { maxMb, maxFiles: 1 },
      members: memberNames,
      memberLimit: GROUP_MENTION_LIMIT,
      send: async ({ content, files, nsfwTags, scheduledAt }) => {
        signal.stop();
        await groupTimeline.send(groupId, { text: content, file: files[0] ?? null, nsfwTags, scheduledAt });
      },
    };
  }, [groupId, maxMb, memberNames]);
  const scheduled = useGroupChatStore((s) => s.scheduledGCMessages[groupId]);
  const timeFormat = useSettingsStore((s) => s.timeFormat);

  // scrolled up to the top: the older page (those let go while following the end come back this way)
  const onScroll = () => {
    const el = scroller.current;
    if (el && el.scrollTop < 40 && hasOlder) void groupTimeline.loadOlder(groupId).catch(() => {});
  };

  const typingNames = (typingIds ?? []).map((id) => detail?.members.find((m) => m.id === id)?.username ?? 'Someone');
  return (
    <div className="flex min-h-0 min-w-0 flex-1" data-testid="group-view" data-group-id={groupId}>
      <div className="flex min-h-0 min-w-0 flex-1 flex-col">
        <header className="flex h-12 shrink-0 items-center gap-2 border-b border-border px-4">
          {resolveCentralMediaUrl(summary?.avatar) && <img src={resolveCentralMediaUrl(summary?.avatar)!} alt="" className="h-6 w-6 rounded-full" />}
          <span className="font-semibold">{summary?.name}</span>
          <span className="flex-1" />
          {summary && <CallButtons groupId={groupId} name={summary.name} avatar={summary.avatar} />}
          {isOwner && (
            <>
              <button type="button" title="Change group photo" aria-label="Change group photo" onClick={() => setDialog('photo')}>
                🖼
              </button>
              <button type="button" title="Add Members" aria-label="Add Members" onClick={() => setDialog('members')}>
                ➕
              </button>
            </>
          )}
          <button type="button" title="Encrypted group chat" aria-label="Encrypted group chat" onClick={() => setDialog('encryption')}>
            🔒
          </button>
          <button type="button" title="Group retention settings" aria-label="Group retention settings" onClick={() => setDialog('retention')}>
            ⏱
          </button>
          <button type="button" title="Show members" aria-label="Show members" onClick={() => setShowMembers(!showMembers)}>
            👥
          </button>
        </header>
        {inCall && <GroupCallPanel messageChatOpen={chatOpen} onToggleMessageChat={() => setChatOpen((open) => !open)} />}
        {inCall && chatOpen && <h3 className="px-4 pt-2 text-xs font-bold uppercase text-text-hint">Message Chat</h3>}
        <div ref={scroller} onScroll={onScroll} data-testid="group-messages" className={`min-h-0 flex-1 overflow-y-auto py-2 ${inCall && !chatOpen ? 'hidden' : ''}`}>
          {list.length === 0 ? (
            <>
              {olderButton}
              <p className="p-4 text-center text-text-hint">No messages yet. Start the group chat.</p>
            </>
          ) : (
            <ChatRows scroller={scroller} head={olderButton} list={list} marks={{ editing }} shared={{ groupId, myId, onEditing: setEditing, onDelete }} Row={GroupListRow} trimAtEnd={trimAtEnd} />
          )}
        </div>
        {typingNames.length > 0 && <p className="px-4 text-xs text-text-hint">{typingNames.join(', ')} typing...</p>}
        {scheduled && scheduled.length > 0 && (
          <ul className="mx-4 mb-1 rounded bg-bg-sidebar p-2 text-xs" data-testid="group-scheduled">
            {scheduled.map((m) => (
              <li key={m.id} className="flex gap-2">
                <span className="min-w-0 flex-1 truncate">{m.text || '(attachment)'}</span>
                <span className="text-text-hint">{conversationTime(m.scheduledAt, timeFormat)}</span>
              </li>
            ))}
          </ul>
        )}
        {!(inCall && !chatOpen) && <ChatComposer key={groupId} channelId={`gc:${groupId}`} target={target} />}
      </div>
      {showMembers && detail && <MembersPanel group={detail} />}
      <ConfirmDialog
        open={deleting !== null}
        title="Delete Message"
        message="Delete this message?"
        confirmText="Delete"
        variant="danger"
        onConfirm={() => {
          const id = deleting;
          setDeleting(null);
          if (id) void groupTimeline.remove(groupId, id);
        }}
        onCancel={() => setDeleting(null)}
      />
      {dialog === 'retention' && detail && <GroupRetentionDialog group={detail} onClose={() => setDialog(null)} />}
      {dialog === 'members' && detail && <AddMembersDialog group={detail} onClose={() => setDialog(null)} />}
      {dialog === 'photo' && detail && <ChangePhotoDialog group={detail} onClose={() => setDialog(null)} />}
      {dialog === 'encryption' && <GroupEncryptionDialog group={detail} onClose={() => setDialog(null)} />}
    </div>
  );
}

export function GroupChatHub() {
  const active = useGroupChatStore((s) => s.activeGroupId);
  const error = useGroupChatStore((s) => s.error);
  return (
    <div className="flex min-h-0 min-w-0 flex-1 flex-col">
      {error && (
        <p role="alert" className="bg-danger/10 px-4 py-1 text-sm text-danger" data-testid="group-error">
          {error}
          <button type="button" className="ml-2" aria-label="Dismiss" onClick={() => useGroupChatStore.getState().clearError()}>
            ×
          </button>
        </p>
      )}
      {active ? <GroupView key={active} groupId={active} /> : <p className="m-auto text-text-hint">Select a group chat from the left to view messages and members.</p>}
    </div>
  );
}

