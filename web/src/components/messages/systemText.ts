// The text of a system message, from its type and data.

type Data = Record<string, unknown> | null | undefined;

const firstText = (data: Data, keys: readonly string[]): string | null => {
  for (const k of keys) {
    const v = data?.[k];
    if (typeof v === 'string' && v.trim() !== '') return v;
  }
  return null;
};

const firstNumber = (data: Data, keys: readonly string[]): number | null => {
  for (const k of keys) {
    const v = data?.[k];
    const n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : Number.NaN;
    if (Number.isFinite(n)) return n;
  }
  return null;
};

/** "1h 2m 5s", "2m 5s" or "5s". */
export function formatCallDuration(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds));
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const rest = s % 60;
  if (h > 0) return `${h}h ${m}m ${rest}s`;
  if (m > 0) return `${m}m ${rest}s`;
  return `${rest}s`;
}

const LIMIT_WARNING =
  "Modified Clients are welcomed but not to overwhelm central's resources! If you continue this or attempt to override Central's Limitations your account will be limited.";

/** "January 5, 2027" for a time in seconds. */
const longDate = (seconds: number): string =>
  new Date(seconds * 1000).toLocaleDateString('en-US', { month: 'long', day: 'numeric', year: 'numeric' });

export function systemMessageText(systemType: string | null | undefined, data: Data, text?: string | null): string {
  const actor = firstText(data, ['actorDisplayName', 'actorUsername', 'actorName']) ?? 'Someone';
  const target = firstText(data, ['targetDisplayName', 'targetUsername', 'targetName', 'memberDisplayName', 'memberUsername', 'memberName']) ?? 'a member';
  const own = typeof text === 'string' && text.trim() !== '' ? text : null;
  switch ((typeof systemType === 'string' ? systemType : '').toLowerCase()) {
    case 'group_created':
      return `${actor} created the group chat`;
    case 'member_added':
    case 'group_member_added':
      return `${actor} added ${target}`;
    case 'member_removed':
    case 'group_member_removed':
      return `${actor} removed ${target}`;
    case 'retention_changed':
    case 'group_retention_changed': {
      const n = firstNumber(data, ['retentionDays', 'retention_days', 'newRetentionDays']);
      return n !== null ? `${actor} changed retention to ${n} days` : `${actor} changed retention settings`;
    }
    case 'retention_requested': {
      const n = firstNumber(data, ['retentionDays', 'retention_days', 'requestedDays']);
      return n !== null ? `${actor} requested retention change to ${n} days` : `${actor} requested a retention change`;
    }
    case 'retention_request_declined':
      return `${actor} declined a retention change request`;
    case 'dm_e2ee_upgraded':
      return 'This DM is now encrypted and keys have been synced to account holders.';
    case 'avatar_changed':
    case 'group_avatar_changed':
      return `${actor} changed the group photo`;
    case 'call_started':
      return `${actor} started a call`;
    case 'call_declined':
      return `${actor} declined the call`;
    case 'call_cancelled':
      return `${actor} cancelled the call`;
    case 'call_missed':
      return own ?? 'Missed call';
    case 'call_ended': {
      const d = firstNumber(data, ['durationSeconds', 'duration_seconds', 'duration']);
      return d !== null ? `Call lasted ${formatCallDuration(d)}` : (own ?? 'Call ended');
    }
    case 'central_limit_warning':
      return firstText(data, ['warningText']) ?? LIMIT_WARNING;
    case 'central_account_limited': {
      const until = firstNumber(data, ['limitedUntil']);
      const when = until !== null ? `until ${longDate(until)}.` : 'for 14 days.';
      return `This account has been limited by Central: DM and group-chat calls are disabled ${when}`;
    }
    default:
      return own ?? 'System message';
  }
}
