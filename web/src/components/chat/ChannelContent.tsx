import { useCallback, useEffect, useState } from 'react';
import { ServerInfoSchema, readRecord } from '../../api/schemas';
import { useChannelRights } from '../../permissions';
import { realmInView, realmPort } from '../../realms/port';
import { markChannelRead } from '../../channels/read';
import { useChannelStore, type RealmChannel } from '../../channels/store';
import { useContentPrefsStore } from '../../settings/contentPrefs';
import { useMessageStore } from '../../messages/realm';
import { realmTimeline } from '../../messages/realmEvents';
import { typingText } from '../../messages/typing';
import { useMembersStore } from '../../members/store';
import { useAuthStore } from '../../auth/store';
import { useServerStore } from '../../realms/store';
import { useUIStore } from '../../layout/store';
import { Button, Modal } from '../ui';
import { Composer } from '../composer';
import { MessageSearchPanel, type SearchResult } from '../search';
import { ForumView } from '../forum';
import { ThreadMessages } from './ThreadPanel';
import { TheaterChannel } from '../theater';
import { VoiceStage } from '../voice';
import { RulesChannelView, useRealmAccess } from '../realms';
import { KEYBIND_EVENTS } from '../../keybinds/events';
import { loadUntilMessage } from '../../messages/jump';
import { useSettingsStore } from '../../settings/store';
import { MessageList } from './MessageList';
import { revealMessage } from '../messages';
import { own } from '../../lib/own';

// The content of the realm workspace: the active channel's view.

const NO_NAMES: readonly string[] = [];

function Skeleton({ withFrame }: { withFrame: boolean }) {
  return (
    <div className="flex min-h-0 flex-1 flex-col" data-testid="channel-skeleton" aria-busy>
      {withFrame && <div className="h-12 shrink-0 border-b border-border" />}
      <div className="flex-1 space-y-4 overflow-hidden p-4">
        {Array.from({ length: 7 }, (_, i) => (
          <div key={i} className="flex gap-3">
            {i % 3 !== 2 ? <div className="h-10 w-10 rounded-full bg-bg-hover" /> : <div className="w-10" />}
            <div className="h-4 rounded bg-bg-hover" style={{ width: `${i % 2 ? 40 : 65}%` }} />
          </div>
        ))}
      </div>
      {withFrame && <div className="m-4 h-11 shrink-0 rounded-lg bg-bg-input" />}
    </div>
  );
}

/** The realm's secure mode from its server information; unreadable counts as off. */
function useSecureMode(realmUrl: string | null): { enabled: boolean; locked: boolean } {
  const [read, setRead] = useState<{ url: string; enabled: boolean; locked: boolean } | null>(null);
  useEffect(() => {
    let alive = true;
    if (!realmUrl) return;
    realmPort()
      .get('/api/server')
      .then((reply) => {
        const s = readRecord(ServerInfoSchema, reply, 'realm information')?.secureMode;
        if (alive) setRead({ url: realmUrl, enabled: s?.enabled === true, locked: s?.locked === true });
      })
      .catch(() => {});
    return () => {
      alive = false;
    };
  }, [realmUrl]);
  return read && read.url === realmUrl ? { enabled: read.enabled, locked: read.locked } : { enabled: false, locked: false };
}

function SecureServerDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  return (
    <Modal open={open} onClose={onClose} title="Secure Server">
      <div className="flex flex-col gap-3 text-sm">
        <p className="font-semibold">Message-at-rest encryption is active</p>
        <h3 className="font-semibold">How It Works</h3>
        <p>
          Messages are encrypted using <strong>AES-256-GCM encryption</strong> before being stored in the server database. This protects chat history at rest.
        </p>
        <h3 className="font-semibold">Secure Mode Lock</h3>
        <p>This server is running in locked secure mode. Encryption cannot be disabled, and the original secure key must match for the server to start.</p>
        <h3 className="font-semibold">Message Storage</h3>
        <p>
          Stored messages use encrypted payloads in the database format (<code>enc:v1:...</code>) and are decrypted only when viewed in the client.
        </p>
        <p>
          <strong>Technical Note:</strong> This protects stored data and helps reduce plaintext exposure in backups/dumps. Anyone who controls the server runtime and the secure key can still decrypt message content.
        </p>
        <div className="flex justify-end">
          <Button onClick={onClose}>Got it</Button>
        </div>
      </div>
    </Modal>
  );
}

function TypingLine({ channelId }: { channelId: string }) {
  const names = useMembersStore((s) => own(s.typingUsers, channelId) ?? NO_NAMES);
  const self = useAuthStore((s) => s.user?.username ?? null);
  const text = typingText(names, self);
  return (
    <div className="h-5 shrink-0 px-4 text-xs text-text-hint" data-testid="typing-line">
      {text}
    </div>
  );
}

function TextChannelView({ channel, realmUrl, secure }: { channel: RealmChannel; realmUrl: string | null; secure: { enabled: boolean; locked: boolean } }) {
  const rights = useChannelRights(channel.id);
  const pinCount = useMessageStore((s) => own(s.pinsByChannel, channel.id)?.length ?? 0);
  const hasList = useMessageStore((s) => (own(s.messagesByChannel, channel.id)?.length ?? 0) > 0);
  const loading = useMessageStore((s) => own(s.loadingMore, channel.id) ?? false);
  const allowNsfw = useContentPrefsStore((s) => s.allowNsfw);
  const [nsfwShown, setNsfwShown] = useState<string | null>(null);
  const [secureOpen, setSecureOpen] = useState(false);
  const locked = secure.enabled && secure.locked;
  const openModal = useUIStore((s) => s.openModal);
  const [searchOpen, setSearchOpen] = useState(false);
  const [highlightedId, setHighlightedId] = useState<string | null>(null);
  const timeFormat = useSettingsStore((s) => s.timeFormat);
  const channels = useChannelStore((s) => s.channels);
  const closeSearch = useCallback(() => setSearchOpen(false), []);

  // the key binding toggles the search while this view is on screen
  useEffect(() => {
    const toggle = () => setSearchOpen((open) => !open);
    window.addEventListener(KEYBIND_EVENTS.chatSearch, toggle);
    return () => window.removeEventListener(KEYBIND_EVENTS.chatSearch, toggle);
  }, []);

  // A result's message is paged in (no gap left) before it is highlighted and centred.
  const jump = useCallback(
    (result: SearchResult) => {
      // the list keeps every page it loads for the jump until the message is in view
      const release = realmTimeline.hold(channel.id);
      void loadUntilMessage(channel.id, result.messageId).then((found) => {
        if (!found) return release();
        setHighlightedId(result.messageId);
        requestAnimationFrame(() => {
          revealMessage(result.messageId);
          release();
        });
      }, release);
    },
    [channel.id],
  );

  // On activating: read, and when history may be read its pins and (not loaded yet, or possibly missing messages) its newest page.
  useEffect(() => markChannelRead(channel.id), [channel.id]);
  useEffect(() => {
    if (!rights.canReadHistory) return;
    const s = useMessageStore.getState();
    void s.fetchPins(channel.id);
    if (!own(s.messagesByChannel, channel.id)?.length) void s.fetchMessages(channel.id);
    else if (own(s.staleByChannel, channel.id)) void s.refreshLatest(channel.id);
  }, [channel.id, rights.canReadHistory]);

  const nsfwNotice = !!channel.nsfw && rights.canManageChannels && !allowNsfw && nsfwShown !== channel.id;

  return (
    <div className="relative flex min-h-0 flex-1 flex-col" data-testid="text-channel-view" data-channel-id={channel.id}>
      <header className="flex h-12 shrink-0 items-center gap-2 border-b border-border px-4">
        <span className="text-text-hint">#</span>
        <h2 className="min-w-0 shrink truncate font-semibold" data-testid="channel-title" title={channel.name}>
          {channel.name}
        </h2>
        {channel.description && <span className="min-w-0 flex-1 truncate text-sm text-text-hint">{channel.description}</span>}
        <div className="ml-auto flex items-center gap-2">
          {rights.canReadHistory && (
            <button type="button" title="Pinned Messages" onClick={() => openModal('pins')} className="rounded px-2 hover:bg-bg-hover">
              <span aria-hidden>📌</span>
              <span className="sr-only">Pinned Messages</span> {pinCount}
            </button>
          )}
          <button type="button" title="Search messages (Ctrl+F)" aria-label="Search messages" onClick={() => setSearchOpen((open) => !open)} className="rounded px-2 hover:bg-bg-hover">
            🔍
          </button>
          {locked && (
            <button type="button" title="Secure mode is enabled and locked. Click for details." onClick={() => setSecureOpen(true)} className="rounded px-2 text-sm hover:bg-bg-hover">
              🔒 Encrypted
            </button>
          )}
          {rights.canManageChannels && !locked && (
            <button type="button" title="Delete Channel" aria-label="Delete Channel" onClick={() => openModal('deleteChannel', { id: channel.id, name: channel.name })} className="rounded px-2 hover:bg-bg-hover">
              🗑
            </button>
          )}
        </div>
      </header>
      {nsfwNotice ? (
        <div className="flex flex-1 flex-col items-center justify-center gap-2 p-6 text-center" data-testid="nsfw-notice">
          <p className="font-semibold">Seeing NSFW is Disabled on this account.</p>
          <p>However, you are seeing this room regardless because you have permission to edit this channel.</p>
          <p>You are able to View NSFW Channels by entering User Settings -&gt; Content &amp; Social -&gt; Allow NSFW toggle should be set to the right (active)</p>
          <p>You can simply ignore this if you wish to not to see NSFW Content and go all about your day :)</p>
          <Button onClick={() => setNsfwShown(channel.id)}>[View Room Until Leave Channel]</Button>
        </div>
      ) : rights.canReadHistory && !hasList && loading ? (
        <Skeleton withFrame={false} />
      ) : (
        <MessageList channelId={channel.id} canReadHistory={rights.canReadHistory} realmBase={realmUrl} highlightedId={highlightedId} mediaChannel={channel.type === 'media'} />
      )}
      {searchOpen && (
        <MessageSearchPanel channelId={channel.id} realmBase={realmUrl} channels={channels} timeFormat={timeFormat} onClose={closeSearch} onJump={jump} />
      )}
      {!nsfwNotice && (
        <>
          <TypingLine channelId={channel.id} />
          <Composer channelId={channel.id} allowText={channel.type !== 'media'} />
        </>
      )}
      <SecureServerDialog open={secureOpen} onClose={() => setSecureOpen(false)} />
    </div>
  );
}

/** A theater's chat tab or a voice channel's chat: the channel's messages and composer (text allowed). */
function TheaterChat({ channel, realmUrl }: { channel: RealmChannel; realmUrl: string | null }) {
  const rights = useChannelRights(channel.id);
  useEffect(() => {
    if (!rights.canReadHistory) return;
    const s = useMessageStore.getState();
    if (!own(s.messagesByChannel, channel.id)?.length) void s.fetchMessages(channel.id);
    else if (own(s.staleByChannel, channel.id)) void s.refreshLatest(channel.id);
  }, [channel.id, rights.canReadHistory]);
  return (
    <>
      <MessageList channelId={channel.id} canReadHistory={rights.canReadHistory} realmBase={realmUrl} highlightedId={null} mediaChannel={false} />
      <Composer channelId={channel.id} allowText />
    </>
  );
}

/** The realm's rules, read with the realm's own address and token. */
function RulesChannel() {
  const realm = useRealmAccess();
  if (!realm.url) return null;
  return <RulesChannelView url={realm.url} token={realm.token} realmName={realm.name} />;
}

export function ChannelContent() {
  const channels = useChannelStore((s) => s.channels);
  const activeId = useChannelStore((s) => s.activeChannelId);
  // re-read when the realm in view changes
  useAuthStore((s) => s.serverUrl);
  useServerStore((s) => s.activeServerUrl);
  const realmUrl = realmInView();
  const secure = useSecureMode(realmUrl);
  const channel = channels.find((c) => c.id === activeId) ?? null;

  useEffect(() => {
    if (realmUrl) void useContentPrefsStore.getState().loadPrefs().catch(() => {});
  }, [realmUrl]);

  if (!channel) {
    if (channels.length === 0) return <Skeleton withFrame />;
    return <div className="flex flex-1 items-center justify-center text-text-hint">Select a channel to start chatting</div>;
  }
  if (channel.type === 'forum') return <ForumView key={channel.id} channel={channel} realmBase={realmUrl} threadMessages={ThreadMessages} />;
  if (channel.type === 'theater') {
    return <TheaterChannel key={channel.id} channel={channel} realmUrl={realmUrl} chat={<TheaterChat channel={channel} realmUrl={realmUrl} />} />;
  }
  if (channel.type === 'voice') {
    return <VoiceStage key={channel.id} channel={channel} realmUrl={realmUrl} chat={<TheaterChat channel={channel} realmUrl={realmUrl} />} />;
  }
  if (channel.type === 'rules') return <RulesChannel key={channel.id} />;
  return <TextChannelView key={channel.id} channel={channel} realmUrl={realmUrl} secure={secure} />;
}
