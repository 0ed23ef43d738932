import { useEffect, useState } from 'react';
import { authApi } from '../../api/central';
import { useAuthStore } from '../../auth/store';
import { createHeldPreview, previewSound } from '../../sounds';
import { useSettingsStore, type SoundSwitch } from '../../settings/store';
import { Section, SwitchRow } from './kit';
import { FieldSwitch } from './SimpleTabs';
import { Switch } from '../ui';

// The notifications tab: the central account's mobile push categories, the
// notification sound switch, and every sound with its own switch and volume.

export interface SoundRow {
  label: string;
  field: SoundSwitch;
  trigger: string;
}

export interface SoundGroup {
  title: string;
  note?: string;
  rows: readonly SoundRow[];
}

const row = (label: string, field: SoundSwitch, trigger: string): SoundRow => ({ label, field, trigger });

export const SOUND_GROUPS: readonly SoundGroup[] = [
  {
    title: 'Chat Sounds',
    rows: [
      row('New Message in current channel', 'soundMessageInChannel', 'message-in-channel'),
      row('New Message in current server', 'soundMessageInServer', 'message-in-server'),
      row('Message Mentioned', 'soundMessageMention', 'message-mention'),
      row('Message Tagged by @everyone', 'soundMessageEveryone', 'message-everyone'),
    ],
  },
  {
    title: 'DM Sounds',
    rows: [
      row('Incoming Call', 'soundDMIncomingCall', 'dm-incoming-call'),
      row('Outgoing Call', 'soundDMOutgoingCall', 'dm-outgoing-call'),
      row('New Message in current DM', 'soundDMMessageInCurrent', 'dm-message-current'),
      row('New Message from a DM', 'soundDMMessageFromOther', 'dm-message-other'),
    ],
  },
  {
    title: 'Voice Chat Sounds',
    rows: [
      row('Deafen', 'soundVoiceDeafen', 'voice-deafen'),
      row('Undeafen', 'soundVoiceUndeafen', 'voice-undeafen'),
      row('Mute', 'soundVoiceMute', 'voice-mute'),
      row('Unmute', 'soundVoiceUnmute', 'voice-unmute'),
      row('Push To Talk Activate', 'soundVoicePTTActivate', 'voice-ptt-activate'),
      row('Push To Talk Deactivate', 'soundVoicePTTDeactivate', 'voice-ptt-deactivate'),
    ],
  },
  {
    title: 'Voice Chat Users',
    rows: [
      row('User Joined', 'soundVoiceUserJoined', 'voice-user-joined'),
      row('User Left', 'soundVoiceUserLeft', 'voice-user-left'),
      row('User Moved', 'soundVoiceUserMoved', 'voice-user-moved'),
    ],
  },
  {
    title: 'Extra Voice Chat Sounds',
    rows: [
      row('Screenshare Go Live!', 'soundScreenshareGoLive', 'screenshare-go-live'),
      row('Screenshare User Join Stream', 'soundScreenshareUserJoin', 'screenshare-user-join'),
      row('Screenshare User Left Stream', 'soundScreenshareUserLeft', 'screenshare-user-left'),
      row('Screenshare Ended', 'soundScreenshareEnded', 'screenshare-ended'),
      row('Screenshare Stopped', 'soundScreenshareStopped', 'screenshare-stopped'),
      row('RTC Failed', 'soundRTCFailed', 'rtc-failed'),
      row('RTC Reconnecting', 'soundRTCReconnecting', 'rtc-reconnecting'),
    ],
  },
  {
    title: 'Very Extra Sounds',
    note: '(Disabled by default)',
    rows: [
      row('Clicking On UI Buttons', 'soundUIButtonClick', 'ui-button-click'),
      row('Hourly Watch Beep', 'soundHourlyBeep', 'hourly-beep'),
      row('Ambience Setting Sounds', 'soundAmbience', 'ambience'),
      row('New Channel Created', 'soundChannelCreated', 'channel-created'),
      row('New Category Created', 'soundCategoryCreated', 'category-created'),
      row('Uploading Attachments', 'soundUploadingAttachment', 'uploading-attachment'),
      row('Typing', 'soundTyping', 'typing'),
      row('Send Message Sound', 'soundSendMessage', 'send-message'),
      row('Channel Deleted', 'soundChannelDeleted', 'channel-deleted'),
      row('Category Deleted', 'soundCategoryDeleted', 'category-deleted'),
      row('Deleting Message', 'soundDeletingMessage', 'deleting-message'),
      row('Editing Message', 'soundEditingMessage', 'editing-message'),
    ],
  },
];

export const PUSH_PREFS_PATH = '/api/push/global-prefs';
const PUSH_KEYS = ['pushWhenOnline', 'notifDMs', 'notifServers', 'notifFriendRequests'] as const;
type PushKey = (typeof PUSH_KEYS)[number];
type PushPrefs = Record<PushKey, boolean>;
const PUSH_DEFAULTS: PushPrefs = { pushWhenOnline: false, notifDMs: true, notifServers: true, notifFriendRequests: true };

/** The defaults with the reply's boolean values over them. */
export function readPushPrefs(reply: unknown): PushPrefs {
  const r = typeof reply === 'object' && reply !== null ? (reply as Record<string, unknown>) : {};
  return Object.fromEntries(PUSH_KEYS.map((k) => [k, typeof r[k] === 'boolean' ? r[k] : PUSH_DEFAULTS[k]])) as PushPrefs;
}

const PUSH_ROWS: ReadonlyArray<[PushKey, string, string]> = [
  ['pushWhenOnline', 'Push When Online', 'Send push notifications to your phone even while you are active here'],
  ['notifDMs', 'Direct Messages', 'Push notifications for new direct messages'],
  ['notifServers', 'Server Mentions', 'Push notifications when someone mentions you on a server'],
  ['notifFriendRequests', 'Friend Requests', 'Push notifications for new friend requests'],
];

function PushPreferences() {
  const [prefs, setPrefs] = useState<PushPrefs | null>(null);
  const reload = () =>
    authApi.get(PUSH_PREFS_PATH).then(
      (r) => setPrefs(readPushPrefs(r.data)),
      () => setPrefs((p) => p ?? PUSH_DEFAULTS),
    );
  useEffect(() => {
    void reload();
  }, []);
  const change = (key: PushKey, on: boolean) => {
    setPrefs((p) => (p ? { ...p, [key]: on } : p));
    // a refused change is undone by reading the server's values again
    authApi.put(PUSH_PREFS_PATH, { [key]: on }).catch(() => void reload());
  };
  return (
    <Section title="Mobile Push Notifications">
      {PUSH_ROWS.map(([key, label, description]) => (
        <SwitchRow
          key={key}
          label={label}
          description={description}
          checked={prefs?.[key] ?? false}
          disabled={prefs === null}
          onChange={(on) => change(key, on)}
          testId={`push-${key}`}
        />
      ))}
    </Section>
  );
}

function SoundRowView({ row: r }: { row: SoundRow }) {
  const on = useSettingsStore((s) => s[r.field]);
  const volume = useSettingsStore((s) => (Object.hasOwn(s.soundVolumes, r.field) ? s.soundVolumes[r.field] : 60));
  const setOn = useSettingsStore((s) => s.setSoundSetting);
  const setVolume = useSettingsStore((s) => s.setSoundVolume);
  // while the slider is held its sound plays in a loop, following it
  const [held] = useState(createHeldPreview);
  useEffect(() => held.release, [held]);
  return (
    <div className="flex flex-col gap-1 rounded-md bg-bg-input/40 px-3 py-2" data-testid={`sound-${r.field}`} data-trigger={r.trigger}>
      <div className="flex items-center justify-between gap-3">
        <span className="text-sm font-medium">{r.label}</span>
        <button type="button" className="ml-auto rounded px-2 py-1 text-xs text-accent-ink hover:bg-bg-hover" onClick={() => previewSound(r.trigger, volume)}>
          Preview Sound
        </button>
        <Switch aria-label={r.label} checked={on} onChange={(e) => setOn(r.field, e.target.checked)} />
      </div>
      <label className="flex items-center gap-3 text-xs text-text-hint">
        <input
          type="range"
          min={0}
          max={100}
          step={1}
          value={volume}
          aria-label={`${r.label} volume`}
          onChange={(e) => {
            setVolume(r.field, e.currentTarget.valueAsNumber);
            held.setVolume(e.currentTarget.valueAsNumber);
          }}
          onPointerDown={() => held.hold(r.trigger, volume)}
        />
        <span>Volume: {volume}%</span>
      </label>
    </div>
  );
}

export function NotificationsTab() {
  const central = useAuthStore((s) => s.user?.accountType === 'central');
  return (
    <>
      {central && <PushPreferences />}
      <Section title="Sounds">
        <FieldSwitch spec={{ field: 'notificationsEnabled', label: 'Enable Notification Sounds', description: 'Play sounds for notifications and events' }} />
      </Section>
      {SOUND_GROUPS.map((group) => (
        <Section key={group.title} title={group.note ? `${group.title} ${group.note}` : group.title}>
          {group.rows.map((r) => (
            <SoundRowView key={r.field} row={r} />
          ))}
        </Section>
      ))}
    </>
  );
}
