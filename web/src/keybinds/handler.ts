import { useUIStore } from '../layout/store';
import { KEYBIND_EVENTS, dispatchWindowEvent } from './events';
import { comboFromEvent, heldKeyOf, releasesHeldKey, type HeldKey } from './combo';
import { decideKeyAction, isSoftReloadKey, matchingActions, stepWrap, type KeyMatch } from './decide';
import { keybindServices } from './services';
import { useKeybindStore } from './store';

// The global key handler, mounted with the main layout: it runs in the
// capture phase so views below cannot swallow a shortcut first.

export const HOVERED_MESSAGE_SELECTOR = '[data-message-shortcut-hovered="1"]';

const NON_TEXT_INPUTS = new Set(['button', 'checkbox', 'radio', 'range', 'submit', 'reset', 'color', 'file', 'image']);

export function isTypingTarget(el: Element | null): boolean {
  if (!el) return false;
  const tag = el.tagName;
  if (tag === 'TEXTAREA' || tag === 'SELECT') return true;
  if (tag === 'INPUT') return !NON_TEXT_INPUTS.has(((el as HTMLInputElement).type || 'text').toLowerCase());
  return (el as HTMLElement).isContentEditable === true;
}

// While the "Keybinds" dialog records a new combination it takes every key.
let captureActive = false;
export const setKeybindCaptureActive = (active: boolean): void => void (captureActive = active);

let rememberedRealm: string | null = null;
let heldPushToTalk: HeldKey | null = null;

function hasSelectedText(): boolean {
  try {
    return (window.getSelection()?.toString() ?? '') !== '';
  } catch {
    return false;
  }
}

function runAction(match: KeyMatch): boolean {
  const svc = keybindServices();
  const ui = useUIStore.getState();
  const dir: -1 | 1 = match.slot === 0 ? -1 : 1;
  const hovered = document.querySelector(HOVERED_MESSAGE_SELECTOR) !== null;
  switch (match.id) {
    case 'nav_open_keybinds':
      ui.openModal('keybinds');
      return true;
    case 'chat_toggle_pins_popout':
      if (!svc.activeChannelId()) return true;
      if (ui.activeModal === 'pins') ui.closeModal();
      else ui.openModal('pins');
      return true;
    case 'chat_toggle_member_list_or_voice_text':
      ui.toggleMemberList();
      return true;
    case 'chat_toggle_emoji_picker':
      dispatchWindowEvent(KEYBIND_EVENTS.messageInput, { action: 'togglePicker', tab: 'emojis' });
      return true;
    case 'chat_toggle_sticker_picker':
      dispatchWindowEvent(KEYBIND_EVENTS.messageInput, { action: 'togglePicker', tab: 'stickers' });
      return true;
    case 'chat_upload_file':
      dispatchWindowEvent(KEYBIND_EVENTS.messageInput, { action: 'uploadFile' });
      return true;
    case 'msg_focus_text_area':
      dispatchWindowEvent(KEYBIND_EVENTS.messageInput, { action: 'focusText' });
      return true;
    case 'chat_search':
      dispatchWindowEvent(KEYBIND_EVENTS.chatSearch);
      return true;
    case 'msg_edit':
    case 'msg_delete':
    case 'msg_pin':
    case 'msg_add_reaction':
    case 'msg_reply':
    case 'msg_forward':
    case 'msg_copy_text':
    case 'msg_mark_unread':
    case 'msg_speak':
      // Without a hovered message (or, for copying, with text selected) the key stays the page's.
      if (!hovered || (match.id === 'msg_copy_text' && hasSelectedText())) return false;
      dispatchWindowEvent(KEYBIND_EVENTS.message, { action: match.id });
      return true;
    case 'nav_create_join_server':
      ui.openModal('addServer');
      return true;
    case 'nav_history':
      if (dir < 0) window.history.back();
      else window.history.forward();
      return true;
    case 'nav_between_servers': {
      const next = stepWrap(svc.realms(), svc.activeRealm(), dir);
      if (next) svc.switchRealm(next);
      return true;
    }
    case 'nav_between_channels':
    case 'nav_unread_channels':
    case 'nav_unread_mentions': {
      const all = svc.channels();
      const list =
        match.id === 'nav_unread_channels'
          ? all.filter((c) => (c.unreadCount ?? 0) > 0)
          : match.id === 'nav_unread_mentions'
            ? all.filter((c) => (c.mentionCount ?? 0) > 0)
            : all;
      const next = stepWrap(
        list.map((c) => c.id),
        svc.activeChannelId(),
        dir,
      );
      if (next) svc.setActiveChannel(next);
      return true;
    }
    case 'nav_current_call': {
      const voice = svc.activeVoiceChannelId();
      if (voice) svc.setActiveChannel(voice);
      return true;
    }
    case 'nav_last_server_dms': {
      const active = svc.activeRealm();
      if (active) {
        rememberedRealm = active;
        svc.goHome();
      } else if (rememberedRealm && svc.realms().includes(rememberedRealm)) {
        svc.switchRealm(rememberedRealm);
      }
      return true;
    }
    case 'chat_mark_channel_read': {
      const channel = svc.activeChannelId();
      if (channel) svc.markChannelRead(channel);
      return true;
    }
    case 'chat_mark_server_read': {
      const realm = svc.activeRealm();
      if (svc.isCentralAccount() && realm) svc.markRealmRead(realm);
      else svc.markAllChannelsRead();
      return true;
    }
    case 'voice_toggle_mute':
      svc.toggleMute();
      return true;
    case 'voice_toggle_deafen':
      svc.toggleDeafen();
      return true;
    default:
      // placeholders and the actions other views carry out
      return false;
  }
}

export function onGlobalKeyDown(event: KeyboardEvent): void {
  if (captureActive || event.defaultPrevented || event.repeat) return;
  const svc = keybindServices();
  const active = svc.activeRealm();
  if (active) rememberedRealm = active;

  if (isSoftReloadKey(event)) {
    event.preventDefault();
    dispatchWindowEvent(KEYBIND_EVENTS.softReload);
    return;
  }
  const combo = comboFromEvent(event);
  if (!combo) return;
  const activeModal = useUIStore.getState().activeModal;
  const decision = decideKeyAction(matchingActions(useKeybindStore.getState().bindings, combo), {
    messageHovered: document.querySelector(HOVERED_MESSAGE_SELECTOR) !== null,
    voiceActiveOrJoining: svc.voiceActiveOrJoining(),
    keybindsDialogOpen: activeModal === 'keybinds',
    otherDialogOpen: activeModal !== null && activeModal !== 'keybinds',
    typing: isTypingTarget(document.activeElement),
  });
  if (!decision) return;
  if (decision.kind === 'pushToTalk') {
    event.preventDefault();
    heldPushToTalk = heldKeyOf(event);
    svc.pushToTalk(true);
    return;
  }
  if (runAction(decision.match)) event.preventDefault();
}

function releasePushToTalk(): void {
  if (!heldPushToTalk) return;
  heldPushToTalk = null;
  keybindServices().pushToTalk(false);
}

export function onGlobalKeyUp(event: KeyboardEvent): void {
  if (heldPushToTalk && releasesHeldKey(heldPushToTalk, event)) releasePushToTalk();
}

/** Starts the global key handler; answers its stop. */
export function installGlobalKeyHandler(target: Window = window): () => void {
  const onVisibility = () => releasePushToTalk();
  target.addEventListener('keydown', onGlobalKeyDown, true);
  target.addEventListener('keyup', onGlobalKeyUp, true);
  target.addEventListener('blur', releasePushToTalk);
  target.document.addEventListener('visibilitychange', onVisibility);
  return () => {
    target.removeEventListener('keydown', onGlobalKeyDown, true);
    target.removeEventListener('keyup', onGlobalKeyUp, true);
    target.removeEventListener('blur', releasePushToTalk);
    target.document.removeEventListener('visibilitychange', onVisibility);
    releasePushToTalk();
  };
}
