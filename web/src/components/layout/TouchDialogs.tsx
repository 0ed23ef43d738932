import { useAuthStore } from '../../auth/store';
import { useServerStore } from '../../realms/store';
import { useSettingsStore } from '../../settings/store';
import { useUIStore } from '../../layout/store';
import { isPlainObject } from '../../lib/storage';
import { Button, Modal } from '../ui';
import { messageActionsOf, privacySummaryOf, type MessageActionId } from './drawerRules';
import { layoutServices } from './services';
import { MESSAGE_EVENTS } from '../messages';

/** "messageActions": a bottom drawer with what may be done to one message, for touch use. */
export function MessageActionsDrawer() {
  const open = useUIStore((s) => s.activeModal === 'messageActions');
  const data = useUIStore((s) => (s.activeModal === 'messageActions' ? s.modalData : null));
  const close = useUIStore((s) => s.closeModal);
  if (!open || !isPlainObject(data) || !isPlainObject(data.message)) return null;
  const message = data.message;
  const author = typeof message.username === 'string' ? message.username : '';
  const content = typeof message.content === 'string' && message.content.trim() ? message.content : 'Attachment';
  const flags = {
    canEdit: data.canEdit === true,
    canDelete: data.canDelete === true,
    canPin: data.canPin === true,
    canThread: data.canThread === true,
    isPinned: data.isPinned === true,
  };

  const perform = (id: MessageActionId) => {
    close();
    const svc = layoutServices();
    const messageId = typeof message.id === 'string' || typeof message.id === 'number' ? String(message.id) : '';
    const channelId = typeof message.channel_id === 'string' ? message.channel_id : svc.activeChannelId();
    switch (id) {
      // edit, reply and forward are the message views' own events
      case 'edit':
        if (messageId) window.dispatchEvent(new CustomEvent(MESSAGE_EVENTS.edit, { detail: { messageId } }));
        break;
      case 'reply':
      case 'forward':
        window.dispatchEvent(new CustomEvent(MESSAGE_EVENTS[id], { detail: { message } }));
        break;
      case 'copy':
        if (typeof message.content === 'string') void navigator.clipboard?.writeText(message.content).catch(() => {});
        break;
      case 'pin':
        if (channelId && messageId) void svc.setPinned(channelId, messageId, !flags.isPinned).catch(() => {});
        break;
      case 'thread':
        if (messageId) svc.startThread(messageId, `Thread: ${author}`);
        break;
      case 'delete':
        useUIStore.getState().openModal('deleteMessage', message);
        break;
    }
  };

  return (
    <div className="fixed inset-0 z-50 flex items-end bg-black/50" onClick={close} data-testid="message-actions">
      <div
        role="dialog"
        aria-label="Message actions"
        className="w-full rounded-t-xl border-t border-border bg-bg-elevated p-4"
        onClick={(e) => e.stopPropagation()}
      >
        <div className="mb-3">
          <div className="font-semibold">{author}</div>
          <div className="line-clamp-3 break-words text-sm text-text-secondary">{content}</div>
        </div>
        <div className="flex flex-col">
          {messageActionsOf(flags).map((a) => (
            <button
              key={a.id}
              type="button"
              onClick={() => perform(a.id)}
              className={`rounded px-3 py-3 text-left hover:bg-bg-hover ${a.id === 'delete' ? 'text-danger' : ''}`}
            >
              {a.label}
            </button>
          ))}
        </div>
      </div>
    </div>
  );
}

const PRIVACY_SECTIONS: Array<{ title: string; line: string; points: string[] }> = [
  {
    title: 'Account and identity',
    line: "Central identity is separate from each realm's server-side data.",
    points: [
      'Your central account signs you in with an authenticator code, a backup code or a passkey; it holds no password.',
      'Each realm keeps its own member record, roles and profile for you.',
      'A local account exists on one realm only.',
    ],
  },
  {
    title: 'Encryption and local secrets',
    line: 'Some data is encrypted before it leaves the client.',
    points: [
      'Direct and group chats are encrypted on this device before they are sent.',
      'Your realm list is stored on the central server in encrypted form.',
      'Keys and decrypted history stay in this device\'s local storage.',
    ],
  },
  {
    title: 'Realm and message data',
    line: 'Messages belong to the realm that hosts the chat.',
    points: [
      "Channel messages, pins and uploads are stored by the realm's server.",
      "The realm's owner and staff decide how long they are kept.",
      'Leaving a realm removes it from your list; its server keeps what you posted there.',
    ],
  },
  {
    title: 'Voice and screenshare',
    line: 'Calls use realtime transport and may depend on relay infrastructure.',
    points: [
      "Voice, video and screen share pass through the realm's media server.",
      'Media rooms are not end-to-end encrypted.',
      'Your microphone is only used while you are in a voice channel or call.',
    ],
  },
  {
    title: 'Notifications and previews',
    line: 'Notification behavior depends on Central plus local device state.',
    points: [
      'Notification sounds and popups follow your settings on this device.',
      'Streamer mode hides personal details and silences chosen sounds.',
      'Link previews may fetch the linked page through a preview service.',
    ],
  },
  {
    title: 'Tracking and content controls',
    line: 'The client does not include ad-tech tracking by default.',
    points: [
      'No advertising or analytics trackers are built into the client.',
      'Sensitive content filters are yours to set per account.',
      'Blocked users stay hidden from your views.',
    ],
  },
];

const QUICK_CONTROLS: Array<{ tab: string; label: string }> = [
  { tab: 'account-security', label: 'Account security' },
  { tab: 'content-social', label: 'Content & social' },
  { tab: 'notifications', label: 'Notifications' },
  { tab: 'streamer-mode', label: 'Streamer mode' },
];

/** "privacySummary": the privacy dashboard. */
export function PrivacySummaryDialog() {
  const open = useUIStore((s) => s.activeModal === 'privacySummary');
  const close = useUIStore((s) => s.closeModal);
  const accountType = useAuthStore((s) => s.user?.accountType ?? null);
  const realmCount = useServerStore((s) => s.servers.length);
  const notificationsEnabled = useSettingsStore((s) => s.notificationsEnabled);
  const streamerMode = useSettingsStore((s) => s.streamerMode);
  const summary = privacySummaryOf({ accountType, realmCount, notificationsEnabled, streamerMode });
  return (
    <Modal open={open} onClose={close} title="Privacy Dashboard" className="max-w-3xl">
      <dl className="grid grid-cols-2 gap-2 sm:grid-cols-4" data-testid="privacy-summary">
        {summary.map(([label, value]) => (
          <div key={label} className="rounded bg-bg-input p-2">
            <dt className="text-xs text-text-hint">{label}</dt>
            <dd className="font-semibold">{value}</dd>
          </div>
        ))}
      </dl>
      <div className="mt-4 grid gap-3 sm:grid-cols-2">
        {PRIVACY_SECTIONS.map((section) => (
          <section key={section.title} className="rounded border border-border p-3">
            <h3 className="font-semibold">{section.title}</h3>
            <p className="text-sm text-text-secondary">{section.line}</p>
            <ul className="mt-2 list-disc pl-5 text-sm">
              {section.points.map((p) => (
                <li key={p}>{p}</li>
              ))}
            </ul>
          </section>
        ))}
      </div>
      <h3 className="mt-4 font-semibold">Quick controls</h3>
      <div className="mt-2 flex flex-wrap gap-2">
        {QUICK_CONTROLS.map((c) => (
          <Button
            key={c.tab}
            size="sm"
            variant="secondary"
            onClick={() => {
              close();
              layoutServices().openSettings(c.tab);
            }}
          >
            {c.label}
          </Button>
        ))}
      </div>
    </Modal>
  );
}
