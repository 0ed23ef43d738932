import { useEffect, useMemo, useRef, useState, useSyncExternalStore, type DragEvent, type KeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { MemberSchema, RoleSchema, readRecordList } from '../../api/schemas';
import { KEYBIND_EVENTS } from '../../keybinds/events';
import { normalizeOutgoingTokens, sanitizeBracketTokens } from '../../markup';
import { useChannelRights } from '../../permissions';
import { EV } from '../../realtime/events';
import { useAuthStore } from '../../auth/store';
import { encodeId, realmInView, realmPort } from '../../realms/port';
import { useChannelStore } from '../../channels/store';
import { useMessageStore } from '../../messages/realm';
import { AttachmentStrip } from './AttachmentStrip';
import { ACCEPTED_TYPES, contentTags, mediaMaxMb, pickFiles, type TagSet } from './attachmentRules';
import { ContentCheckDialog } from './ContentCheckDialog';
import { addFiles, discardDraft, draftKey, removeAttachment, retryUpload, useDraftStore, type PendingAttachment } from './draftAttachments';
import { forwardBanner, NO_TARGETS, replyBanner, targetOf, toggleTarget, type TargetMessage, type Targets } from './targets';
import { chatUploader } from './upload';
import { RichTextInput, type RichTextInputHandle } from './RichTextInput';
import { ComposerPreview } from './ComposerPreview';
import { useEmoteSources } from '../../expressions';
import { AUTH_BASE } from '../../api/config';
import { CompletionList } from './CompletionList';
import { CommandResultLine, EphemeralReplies, runCommand, useBotCommands } from './BotCommands';
import { commandAction, commandItems, commandQuery } from './commandRules';
import { emojiQuery, expressionItems, type CompletionItem } from './emojiRules';
import { mentionItems, mentionQuery, type MentionSources } from './mentionRules';
import { buildEmojiEntries, emojiMetadata, loadEmojiMetadata, subscribeEmojiMetadata } from '../../expressions/emojiCatalogue';
import { ScheduleDialog } from './ScheduleDialog';
import { ConversationFiles } from './ConversationFiles';
import { stageFiles } from './conversationFiles';
import { VoiceRecorder, VoiceRecordToggle } from './VoiceRecorder';
import { extractSchedule } from './scheduleRules';
import { ComposerExpressionPicker, type ComposerPickerHandle } from '../expressions';
import { createTypingSignal, slowmodeBanner, slowmodeRemaining, slowmodeSeconds } from './composerRules';
import { MESSAGE_EVENTS, eventThreadId } from '../messages';

// The composer under a channel: text (Enter sends, Shift+Enter makes a new
// line, at most 2,000 characters), the typing signal, slowmode, and media
// attachments uploaded with progress and checked for content tags before
// they are sent. The microphone button puts the voice recorder in the text
// field's place (the typed text is kept, hidden, until it comes back).

// The last send per channel lives as long as the page.
const lastSendByChannel = new Map<string, number>();

export interface ComposerProps {
  channelId: string;
  threadId?: string | null;
  allowText?: boolean;
  /** Shows the upload button even without the right to attach (then disabled). */
  forceMediaButton?: boolean;
  /** the composer of a forum post's view: it sends under the forum's right and takes the key bindings */
  inPost?: boolean;
  /** Sends somewhere other than the realm channel (a direct or group conversation); `channelId` then only keys the draft. */
  target?: ComposerSendTarget;
}

/** Where a conversation's composer sends, and its typing signal. */
export interface ComposerSendTarget {
  /** raises with the reason to show; the text and the reply or forward stay */
  send: (message: {
    content: string;
    scheduledAt: number | null;
    reply: TargetMessage | null;
    forward: TargetMessage | null;
    files: File[];
    nsfwTags: string[];
    /** ms; a voice message's */
    voiceExpiresAt?: number | null;
  }) => Promise<void>;
  typing: { input: (text: string) => void; stop: () => void };
  placeholder?: string;
  /** files go with the message itself, each within `maxMb`, at most `maxFiles` (8) */
  files?: { maxMb: number; maxFiles?: number };
  /** false: "@schedule" is sent as written */
  canSchedule?: boolean;
  /** the people "@" completes (the members of a group) */
  members?: Array<{ username: string }>;
  /** how many of `members` "@" offers at once (6 unless given) */
  memberLimit?: number;
}

interface PendingSend {
  content: string;
  ready: PendingAttachment[];
  targets: Targets;
  scheduledAt: number | null;
}

/** Drawn anew for every channel (its view is keyed by the channel). */
export function Composer({ channelId, threadId = null, allowText = true, forceMediaButton = false, inPost = false, target }: ComposerProps) {
  const { t } = useTranslation();
  const rights = useChannelRights(channelId);
  const channelSlowmode = useChannelStore((s) => s.channels.find((c) => c.id === channelId)?.slowmode);
  const maxMb = mediaMaxMb(useAuthStore((s) => s.serverInfo));
  const key = draftKey(channelId, threadId);
  const draft = useDraftStore((s) => s.drafts[key]);
  const attachments = useMemo(() => draft?.attachments ?? [], [draft]);
  const uploading = draft?.uploading ?? false;
  const [text, setText] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [pickError, setPickError] = useState<string | null>(null);
  const [settings, setSettings] = useState<unknown>(null);
  const [now, setNow] = useState(() => Date.now());
  const [dragging, setDragging] = useState(false);
  const [recordingVoice, setRecordingVoice] = useState(false);
  const [checking, setChecking] = useState<PendingSend | null>(null);
  const [scheduling, setScheduling] = useState<PendingSend | null>(null);
  const [targets, setTargets] = useState<Targets>(NO_TARGETS);
  // a conversation's files: staged for the next message, those waiting for a later one, and the content tags
  const [staged, setStaged] = useState<File[]>([]);
  const [waiting, setWaiting] = useState<File[]>([]);
  const [overflow, setOverflow] = useState<File[] | null>(null);
  const [fileTags, setFileTags] = useState<string[]>([]);
  const [caret, setCaret] = useState(0);
  const [activeItem, setActiveItem] = useState(0);
  const [listClosedFor, setListClosedFor] = useState<string | null>(null);
  const [people, setPeople] = useState<Pick<MentionSources, 'roles' | 'members'>>({ roles: [], members: [] });
  const realmCommands = useBotCommands(channelId);
  const commands = target ? [] : realmCommands;
  const [commandLine, setCommandLine] = useState<string | null>(null);
  const mentionAlias = useAuthStore((s) => s.serverInfo?.mentionAlias);
  const emojiMeta = useSyncExternalStore(subscribeEmojiMetadata, emojiMetadata);
  const emojiEntries = useMemo(() => (emojiMeta ? buildEmojiEntries(emojiMeta) : null), [emojiMeta]);
  const field = useRef<RichTextInputHandle>(null);
  const user = useAuthStore((s) => s.user);
  const realmUrl = realmInView();
  const emotes = useEmoteSources(allowText ? realmUrl : null, allowText && user?.accountType === 'central' ? String(user.id) : null);
  const filePicker = useRef<HTMLInputElement>(null);
  const picker = useRef<ComposerPickerHandle>(null);

  // a forum's own right (posts) holds for its posts; a thread of a channel has its own
  // a conversation has no channel rights or slowmode: its server decides
  const canSend = target ? true : threadId && !inPost ? rights.canSendInThreads : rights.canSend;
  const takesKeys = !threadId || inPost;
  const canAttach = target ? target.files !== undefined : canSend && rights.canAttach;
  const slowmode = target ? 0 : slowmodeSeconds(settings, channelSlowmode);
  const remaining = target || rights.canBypassSlowmode ? 0 : slowmodeRemaining(lastSendByChannel.get(channelId) ?? null, slowmode, now);
  const ready = attachments.filter((a) => a.status === 'ready' && a.remote);
  const uploader = useMemo(() => chatUploader(channelId), [channelId]);

  const realmTyping = useMemo(
    () =>
      createTypingSignal((event) => {
        const socket = realmPort().socket();
        if (socket?.connected) socket.emit(event === 'typing:start' ? EV.typingStart : EV.typingStop, { channelId });
      }),
    [channelId],
  );
  const typing = target?.typing ?? realmTyping;
  useEffect(() => () => typing.stop(), [typing]);

  useEffect(() => {
    if (target) return;
    let alive = true;
    realmPort()
      .get(`/api/channels/${encodeId(channelId)}/settings`)
      .then((s) => alive && setSettings(s))
      .catch(() => {});
    return () => {
      alive = false;
    };
  }, [channelId, target]);

  // members and roles for mentions, loaded when the channel changes
  useEffect(() => {
    if (target) return;
    let alive = true;
    const listOf = (data: unknown, key: string): unknown[] =>
      Array.isArray(data) ? data : typeof data === 'object' && data !== null && Array.isArray((data as Record<string, unknown>)[key]) ? ((data as Record<string, unknown>)[key] as unknown[]) : [];
    Promise.all([realmPort().get('/api/users').catch(() => []), realmPort().get('/api/roles').catch(() => [])]).then(([users, roles]) => {
      if (alive) setPeople({ members: readRecordList(MemberSchema, listOf(users, 'users'), 'member'), roles: readRecordList(RoleSchema, listOf(roles, 'roles'), 'role') });
    });
    return () => {
      alive = false;
    };
  }, [channelId, target]);

  const wantsEmoji = allowText && emojiQuery(text, caret) !== null;
  useEffect(() => {
    if (wantsEmoji) loadEmojiMetadata().catch(() => {});
  }, [wantsEmoji]);

  // The wait is counted down every second while it runs.
  useEffect(() => {
    if (remaining <= 0) return;
    const id = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(id);
  }, [remaining]);

  // reply and forward come from the message rows
  useEffect(() => {
    const listen = (kind: keyof Targets) => (e: Event) => {
      // a thread's message goes to that thread's composer, a channel's to the channel's
      if (eventThreadId((e as CustomEvent).detail) !== threadId) return;
      const message = targetOf((e as CustomEvent).detail);
      if (!message) return;
      setTargets((current) => toggleTarget(current, kind, message));
      field.current?.focus();
    };
    const onReply = listen('reply');
    const onForward = listen('forward');
    window.addEventListener(MESSAGE_EVENTS.reply, onReply);
    window.addEventListener(MESSAGE_EVENTS.forward, onForward);
    return () => {
      window.removeEventListener(MESSAGE_EVENTS.reply, onReply);
      window.removeEventListener(MESSAGE_EVENTS.forward, onForward);
    };
  }, [threadId]);

  // key bindings reach only a channel's main composer, or a forum post's
  useEffect(() => {
    if (!takesKeys) return;
    const onKey = (e: Event) => {
      const action = ((e as CustomEvent).detail as { action?: unknown } | undefined)?.action;
      if (action === 'focusText') field.current?.focus();
      else if (action === 'uploadFile' && canAttach) filePicker.current?.click();
    };
    window.addEventListener(KEYBIND_EVENTS.messageInput, onKey);
    return () => window.removeEventListener(KEYBIND_EVENTS.messageInput, onKey);
  }, [takesKeys, canAttach]);

  const takeFiles = (files: File[]) => {
    if (!canAttach || files.length === 0) return;
    if (target?.files) {
      const r = stageFiles(staged, files, target.files.maxMb, target.files.maxFiles);
      if (r.kind === 'refused') return setPickError(r.error);
      setPickError(null);
      setStaged(r.staged);
      if (r.kind === 'overflow') setOverflow(r.rest);
      return;
    }
    const { accepted, error: refused } = pickFiles(files, maxMb);
    setPickError(refused);
    if (accepted.length) void addFiles(key, accepted, uploader);
  };

  const deliverToTarget = (sendTo: ComposerSendTarget, { content, targets: to, scheduledAt }: PendingSend) => {
    setError(null);
    // a scheduled message goes without files
    const files = scheduledAt === null ? staged : [];
    sendTo
      .send({ content, scheduledAt, reply: to.reply, forward: to.forward, files, nsfwTags: files.length ? fileTags : [] })
      .then(() => {
        field.current?.clear();
        setTargets(NO_TARGETS);
        picker.current?.close();
        if (files.length) {
          const room = target?.files?.maxFiles ?? 8;
          setStaged(waiting.slice(0, room));
          setWaiting(waiting.slice(room));
          setFileTags([]);
        }
      })
      .catch((failure: unknown) => setError(failure instanceof Error && failure.message ? failure.message : 'Failed to send message'));
  };

  const deliver = (request: PendingSend, tags: TagSet[]) => {
    if (target) return deliverToTarget(target, request);
    const { content, ready: items, targets: to, scheduledAt } = request;
    const remote = items.map((a) => a.remote!);
    const idOf = (m: Targets['reply']) => (m ? String(m.id) : null);
    const result = useMessageStore.getState().sendMessage(channelId, {
      content,
      attachments: remote,
      threadId,
      replyToId: idOf(to.reply),
      forwardFromId: idOf(to.forward),
      nsfwTags: contentTags(tags),
      scheduledAt,
    });
    setChecking(null);
    if (!result.ok) {
      setError(result.error);
      return;
    }
    setError(null);
    field.current?.clear();
    discardDraft(key);
    setTargets(NO_TARGETS);
    picker.current?.close();
    if (slowmode > 0) {
      lastSendByChannel.set(channelId, Date.now());
      setNow(Date.now());
    }
  };

  const send = () => {
    if (!canSend || remaining > 0) return;
    const realm = realmInView();
    const outgoing = allowText
      ? sanitizeBracketTokens(normalizeOutgoingTokens(text.trim(), realm, rights.canUseExternalEmotes, rights.canUseExternalStickers), realm, rights.canUseExternalEmotes, rights.canUseExternalStickers)
      : '';
    const command = commandAction(outgoing, commands, attachments.length);
    if (command.kind === 'invoke') {
      field.current?.clear();
      setCommandLine(null);
      void runCommand(command, channelId, threadId).then(setCommandLine);
      return;
    }
    const { scheduled, text: content } = target?.canSchedule === false ? { scheduled: false, text: outgoing } : extractSchedule(outgoing);
    if (uploading || (!content && ready.length === 0 && staged.length === 0)) return;
    typing.stop();
    const request: PendingSend = { content, ready, targets, scheduledAt: null };
    if (scheduled) {
      if (target || rights.privileged || rights.canSchedule) setScheduling(request);
      return;
    }
    checkThenDeliver(request);
  };

  // media go through the content check first
  const checkThenDeliver = (request: PendingSend) => {
    if (request.ready.length > 0) setChecking(request);
    else deliver(request, []);
  };

  // the first list that opens wins: commands, emoji, then mentions
  const typingCommand = allowText && canSend ? commandQuery(text, caret) : null;
  const typingEmoji = allowText && canSend && !typingCommand ? emojiQuery(text, caret) : null;
  const mention = typingEmoji ?? (allowText && canSend && !typingCommand ? mentionQuery(text, caret) : null);
  const mentionKey = typingCommand ? `/:${text}` : mention ? `${mention.start}:${text}` : null;
  const listOpen = mentionKey !== null && listClosedFor !== mentionKey;
  const items: CompletionItem[] = !listOpen
    ? []
    : typingCommand
      ? commandItems(typingCommand.query, commands)
      : typingEmoji
        ? expressionItems(
            typingEmoji.query,
            { realm: emotes.realm, personal: rights.canUseExternalEmotes ? emotes.personal : null, realmUrl, centralUrl: AUTH_BASE },
            emojiEntries,
          )
        : mention
          ? mentionItems(mention.query, target ? { alias: null, roles: [], members: target.members ?? [] } : { alias: typeof mentionAlias === 'string' ? mentionAlias : null, ...people }, target?.memberLimit)
          : [];
  const active = Math.min(activeItem, Math.max(0, items.length - 1));

  const pick = (item: CompletionItem) => {
    const el = field.current;
    if (typingCommand && el) el.replaceRangeWithText(0, caret, item.insert);
    if (!mention || !el) return;
    if (item.image) {
      el.replaceRangeWithEmote(mention.start, caret, item.image.token, item.image.src, item.image.name);
      el.insertTextAtCaret(' ');
    } else el.replaceRangeWithText(mention.start, caret, `${item.insert} `);
  };

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    // an open list takes the keys
    if (items.length > 0 && !e.nativeEvent.isComposing) {
      const step = e.key === 'ArrowDown' ? 1 : e.key === 'ArrowUp' ? -1 : 0;
      if (step !== 0) {
        e.preventDefault();
        setActiveItem((active + step + items.length) % items.length);
        return;
      }
      if ((e.key === 'Enter' && !e.shiftKey) || e.key === 'Tab') {
        e.preventDefault();
        pick(items[active]);
        return;
      }
      if (e.key === 'Escape') {
        e.preventDefault();
        setListClosedFor(mentionKey);
        return;
      }
    }
    if (e.key === 'Enter' && !e.shiftKey && !e.nativeEvent.isComposing) {
      e.preventDefault();
      send();
    }
  };

  const dragHasFiles = (e: DragEvent) => canAttach && [...e.dataTransfer.types].includes('Files');
  const onDrop = (e: DragEvent<HTMLDivElement>) => {
    setDragging(false);
    if (!dragHasFiles(e)) return;
    e.preventDefault();
    takeFiles([...e.dataTransfer.files]);
  };

  const onTextChange = (value: string, at: number) => {
    setText(value);
    setCaret(at);
    setActiveItem(0);
    typing.input(value);
  };

  const placeholder = target?.placeholder ?? (!allowText ? t('chat.mediaOnlyChannel') : canSend ? t('chat.sendMessagePlaceholder') : t('chat.noSendPermission'));
  const banner = slowmodeBanner(slowmode, rights.canBypassSlowmode, remaining);
  const sendLabel = remaining > 0 ? `Slowmode enabled (${remaining}s left)` : 'Send message';
  const hasSomething = (allowText && text.trim() !== '') || ready.length > 0 || staged.length > 0;
  const uploadError = pickError ?? draft?.uploadError ?? null;

  return (
    <div className="shrink-0 px-4 pb-4" data-testid="composer">
      {!threadId && <EphemeralReplies channelId={channelId} />}
      {banner && (
        <p className="mb-1 text-xs text-text-hint" data-testid="slowmode-banner">
          {banner}
        </p>
      )}
      {(targets.reply ?? targets.forward) && (
        <div className="mb-1 flex items-center gap-2 rounded bg-bg-sidebar px-2 py-1 text-xs" data-testid="composer-target">
          <span className="min-w-0 flex-1 truncate">{targets.reply ? replyBanner(targets.reply) : forwardBanner(targets.forward!)}</span>
          <button type="button" aria-label={targets.reply ? 'Cancel reply' : 'Cancel forward'} onClick={() => setTargets(NO_TARGETS)}>
            ×
          </button>
        </div>
      )}
      {allowText && <ComposerPreview text={text} members={people.members} realmBase={realmUrl} />}
      <CompletionList items={items} active={active} onPick={pick} onHover={setActiveItem} />
      {target && (
        <ConversationFiles
          staged={staged}
          tags={fileTags}
          overflow={overflow}
          onRemove={(index) => setStaged(staged.filter((_, i) => i !== index))}
          onTags={setFileTags}
          onDropRest={() => setOverflow(null)}
          onKeepRest={() => {
            setWaiting([...waiting, ...(overflow ?? [])]);
            setOverflow(null);
          }}
        />
      )}
      <AttachmentStrip
        attachments={attachments}
        onRetry={(id) => void retryUpload(key, id, uploader)}
        onRemove={(id) => removeAttachment(key, id)}
        onInsertTag={(tag) => field.current?.insertTextAtCaret(tag)}
      />
      <div
        className="relative flex items-end gap-2 rounded-lg bg-bg-input px-3 py-2"
        onDragOver={(e) => {
          if (!dragHasFiles(e)) return;
          e.preventDefault();
          setDragging(true);
        }}
        onDragLeave={() => setDragging(false)}
        onDrop={onDrop}
      >
        {dragging && (
          <div className="pointer-events-none absolute inset-0 flex items-center justify-center rounded-lg bg-bg-chat/80 text-sm">Drop files to upload</div>
        )}
        {(canAttach || forceMediaButton) && (
          <>
            <button
              type="button"
              disabled={!canAttach}
              title={canAttach ? t('chat.uploadMedia') : t('chat.noUploadPermission')}
              aria-label={canAttach ? t('chat.uploadMedia') : t('chat.noUploadPermission')}
              onClick={() => filePicker.current?.click()}
              className="rounded px-2 py-1 disabled:opacity-50"
            >
              +
            </button>
            <input
              ref={filePicker}
              type="file"
              multiple
              hidden
              accept={target ? undefined : ACCEPTED_TYPES.join(',')}
              data-testid="composer-file-input"
              onChange={(e) => {
                takeFiles([...(e.target.files ?? [])]);
                e.target.value = '';
              }}
            />
          </>
        )}
        {recordingVoice && (
          <VoiceRecorder
            channelId={channelId}
            threadId={threadId}
            onClose={() => setRecordingVoice(false)}
            sendFile={
              target
                ? (file, voiceExpiresAt) => target.send({ content: '', scheduledAt: null, reply: null, forward: null, files: [file], nsfwTags: [], voiceExpiresAt })
                : undefined
            }
          />
        )}
        <RichTextInput
          className={recordingVoice ? 'hidden' : ''}
          ref={field}
          disabled={!allowText || !canSend}
          placeholder={placeholder}
          onChange={onTextChange}
          onCaretChange={setCaret}
          onKeyDown={onKeyDown}
          onFiles={takeFiles}
        />
        <ComposerExpressionPicker ref={picker} channelId={channelId} threadId={threadId} takesKeys={takesKeys} field={field} canInsert={allowText && canSend && !recordingVoice} />
        {canSend && (!target || target.files) && <VoiceRecordToggle open={recordingVoice} onOpenChange={setRecordingVoice} />}
        <button
          type="button"
          onClick={send}
          disabled={!canSend || remaining > 0 || uploading || !hasSomething}
          title={sendLabel}
          aria-label={sendLabel}
          className="rounded px-2 py-1 text-accent-ink disabled:opacity-50"
        >
          ➤
        </button>
      </div>
      {uploadError && (
        <p role="alert" className="mt-1 text-xs text-danger" data-testid="upload-error">
          {uploadError}
        </p>
      )}
      {error && (
        <p role="alert" className="mt-1 text-xs text-danger">
          {error}
        </p>
      )}
      <CommandResultLine text={commandLine} onDismiss={() => setCommandLine(null)} />
      {scheduling && (
        <ScheduleDialog
          onCancel={() => setScheduling(null)}
          onSchedule={(scheduledAt) => {
            setScheduling(null);
            checkThenDeliver({ ...scheduling, scheduledAt });
          }}
        />
      )}
      {checking && <ContentCheckDialog attachments={checking.ready} onCancel={() => setChecking(null)} onSend={(tags) => deliver(checking, tags)} />}
    </div>
  );
}
