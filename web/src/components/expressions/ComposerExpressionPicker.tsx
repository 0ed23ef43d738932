import { useEffect, useImperativeHandle, useMemo, useRef, useState, type Ref, type RefObject } from 'react';
import { useTranslation } from 'react-i18next';
import { AUTH_BASE } from '../../api/config';
import { resolveCentralMediaUrl } from '../../api/central';
import { loadEmojiMetadata } from '../../expressions/emojiCatalogue';
import type { Expression } from '../../expressions/manifest';
import { usePickerManifests } from '../../expressions/pickerManifests';
import { pickEmoji, pickerSources, pickExpression, selectedSource, type PickAction, type PickerMode, type PickerSource, type PickerTab } from '../../expressions/pickerSources';
import { centralOrigin } from '../../expressions/sources';
import { originOf } from '../../markup/tokens';
import { KEYBIND_EVENTS } from '../../keybinds/events';
import { useChannelRights } from '../../permissions';
import { useAuthStore } from '../../auth/store';
import { realmInView } from '../../realms/port';
import { useMessageStore } from '../../messages/realm';
import { iconOf } from '../../realms/serverRules';
import { useServerStore } from '../../realms/store';
import type { RichTextInputHandle } from '../composer';
import { ExpressionPicker } from './ExpressionPicker';
import { MESSAGE_EVENTS, eventThreadId } from '../messages';

// The composer's expression picker: its button, the key binding that toggles
// it (with a tab), and reaction mode for "Add Reaction" on a message. It
// closes on a press outside it.

export interface ComposerPickerHandle {
  close: () => void;
}

export interface ComposerExpressionPickerProps {
  channelId: string;
  threadId: string | null;
  /** the key binding reaches this picker (a channel's main composer, or a forum post's) */
  takesKeys?: boolean;
  field?: RefObject<RichTextInputHandle | null>;
  /** the field takes text (else the button is disabled; reactions still work) */
  canInsert: boolean;
  ref?: Ref<ComposerPickerHandle>;
  /** a view without a composer: no button, the picker opens only for reactions */
  reactOnly?: boolean;
}

function usePickerSources(rights: { canUseExternalEmotes: boolean; canUseExternalStickers: boolean }): PickerSource[] {
  const user = useAuthStore((s) => s.user);
  const sessionToken = useAuthStore((s) => s.token);
  const serverInfo = useAuthStore((s) => s.serverInfo);
  const sessionUrl = useAuthStore((s) => s.serverUrl);
  const servers = useServerStore((s) => s.servers);
  const activeUrl = useServerStore((s) => s.activeServerUrl);
  const { canUseExternalEmotes, canUseExternalStickers } = rights;
  return useMemo(() => {
    const isCentral = user?.accountType === 'central';
    const currentUrl = isCentral ? activeUrl : sessionUrl;
    return pickerSources({
      isCentral,
      realms: servers.map((s) => ({ url: s.url, name: s.name, serverName: s.info?.name, icon: s.icon, token: s.token })),
      current: currentUrl ? { url: currentUrl, name: serverInfo?.name, icon: iconOf(currentUrl, serverInfo?.serverIcon) ?? null, token: isCentral ? null : sessionToken } : null,
      centralOrigin: centralOrigin(),
      avatar: isCentral ? resolveCentralMediaUrl(user?.avatar) : null,
      canUseExternalEmotes,
      canUseExternalStickers,
    });
  }, [user, sessionToken, serverInfo, sessionUrl, servers, activeUrl, canUseExternalEmotes, canUseExternalStickers]);
}

export function ComposerExpressionPicker({ channelId, threadId, takesKeys = !threadId, field, canInsert, ref, reactOnly = false }: ComposerExpressionPickerProps) {
  const { t } = useTranslation();
  const rights = useChannelRights(channelId);
  const sources = usePickerSources(rights);
  const user = useAuthStore((s) => s.user);
  const [open, setOpen] = useState(false);
  const [tab, setTab] = useState<PickerTab>('emojis');
  const [mode, setMode] = useState<PickerMode>({ kind: 'compose' });
  const [pickedId, setPickedId] = useState<string | null>(null);
  const box = useRef<HTMLSpanElement>(null);
  const selected = selectedSource(sources, pickedId);
  const isCentralWithToken = useAuthStore((s) => s.user?.accountType === 'central' && !!s.token);

  useImperativeHandle(ref, () => ({ close: () => setOpen(false) }), []);

  const openCompose = () => {
    setMode({ kind: 'compose' });
    setOpen(true);
  };

  // on each opening: the emoji labels (tried again after a failure) and the personal set
  useEffect(() => {
    if (!open) return;
    loadEmojiMetadata().catch(() => {});
    if (isCentralWithToken) void usePickerManifests.getState().loadPersonal();
  }, [open, isCentralWithToken]);

  // the selected realm's manifest, on opening and on each selection
  const selectedUrl = selected?.kind === 'realm' ? selected.url : null;
  const selectedToken = selected?.token ?? null;
  useEffect(() => {
    if (!open || !selectedUrl || originOf(selectedUrl) === centralOrigin()) return;
    void usePickerManifests.getState().loadRealm(selectedUrl, selectedToken);
  }, [open, selectedUrl, selectedToken]);

  // a press outside closes it
  useEffect(() => {
    if (!open) return;
    const onPress = (e: PointerEvent) => {
      if (box.current && e.target instanceof Node && !box.current.contains(e.target)) setOpen(false);
    };
    document.addEventListener('pointerdown', onPress, true);
    return () => document.removeEventListener('pointerdown', onPress, true);
  }, [open]);

  // the key binding reaches only a channel's main composer, or a forum post's
  useEffect(() => {
    if (!takesKeys) return;
    const onKey = (e: Event) => {
      const detail = (e as CustomEvent).detail as { action?: unknown; tab?: unknown } | undefined;
      if (detail?.action !== 'togglePicker') return;
      const wanted = detail.tab === 'emojis' || detail.tab === 'stickers' ? detail.tab : null;
      if (open) {
        if (wanted && wanted !== tab) setTab(wanted);
        else setOpen(false);
        return;
      }
      if (!canInsert) return;
      setMode({ kind: 'compose' });
      if (wanted) setTab(wanted);
      setOpen(true);
    };
    window.addEventListener(KEYBIND_EVENTS.messageInput, onKey);
    return () => window.removeEventListener(KEYBIND_EVENTS.messageInput, onKey);
  }, [takesKeys, open, tab, canInsert]);

  // reaction mode opens in the composer of the view that holds the message (channel or thread)
  useEffect(() => {
    const onReact = (e: Event) => {
      const detail = (e as CustomEvent).detail;
      if (eventThreadId(detail) !== threadId) return;
      const id = (detail as { messageId?: unknown } | undefined)?.messageId;
      if (typeof id !== 'string' && typeof id !== 'number') return;
      setMode({ kind: 'react', messageId: String(id) });
      setOpen(true);
    };
    window.addEventListener(MESSAGE_EVENTS.reactPicker, onReact);
    return () => window.removeEventListener(MESSAGE_EVENTS.reactPicker, onReact);
  }, [threadId]);

  const run = (action: PickAction, closeAfter: boolean) => {
    if (action.kind === 'none') return;
    if (action.kind === 'react') {
      useMessageStore.getState().toggleReaction(action.messageId, action.emoji);
      setOpen(false);
      return;
    }
    if (action.kind === 'insertText') field?.current?.insertTextAtCaret(action.text);
    else field?.current?.insertEmoteAtCaret(action.token, action.src, action.name);
    if (closeAfter) setOpen(false);
  };

  const onPickExpression = (expression: Expression, kind: 'emote' | 'sticker', source: PickerSource) =>
    run(
      pickExpression(mode, {
        expression,
        kind,
        source,
        centralUrl: AUTH_BASE,
        currentRealmUrl: realmInView(),
        userId: user ? String(user.id) : null,
        rights,
      }),
      true,
    );

  const label = t('emotePicker.openPicker');
  const picker = open && (
    <ExpressionPicker
      tab={tab}
      onTab={setTab}
      sources={sources}
      selected={selected}
      onSelect={(s) => setPickedId(s.id)}
      rights={rights}
      onPickEmoji={(emoji) => run(pickEmoji(mode, emoji), false)}
      onPickExpression={onPickExpression}
      onClose={() => setOpen(false)}
    />
  );
  // a view without a composer: the picker rises from the view's bottom edge
  if (reactOnly) {
    return (
      <span ref={box} className="relative flex h-0 justify-end" data-testid="reaction-picker-anchor">
        {picker}
      </span>
    );
  }
  return (
    <span ref={box} className="relative flex">
      <button
        type="button"
        disabled={!canInsert}
        title={label}
        aria-label={label}
        aria-expanded={open && mode.kind === 'compose'}
        onClick={() => (open && mode.kind === 'compose' ? setOpen(false) : openCompose())}
        className="rounded px-2 py-1 disabled:opacity-50"
      >
        😊
      </button>
      {picker}
    </span>
  );
}
