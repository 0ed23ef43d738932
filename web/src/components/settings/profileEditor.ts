import { failureText } from '../../api/errors';
import { normaliseActivityType, resemblesSnapshot, type Activity, type GameActivitySnapshot } from '../../gameActivity/activity';

// The Main Profile tab's rules, free of React and the network: what a profile
// reply says, what the activity editor shows at opening, and what saving the
// activity editor sends and leaves behind.

export const DISPLAY_NAME_MAX = 32;
export const BIO_MAX = 500;
export const ACTIVITY_TEXT_MAX = 128;
export const IMAGE_ACCEPT = 'image/png,image/jpeg,image/webp,image/gif';
/** The largest picture the profile servers take (the hint says "10MB max"). */
export const IMAGE_MAX_BYTES = 10 * 1024 * 1024;

/** The editor's choices: "" is none. */
export const ACTIVITY_CHOICES = [
  { value: '', label: 'None', placeholder: '' },
  { value: 'Playing', label: 'Playing', placeholder: 'Game name...' },
  { value: 'Listening', label: 'Listening to', placeholder: 'Song or artist...' },
  { value: 'Watching', label: 'Watching', placeholder: 'Show or movie...' },
  { value: 'Custom', label: 'Custom', placeholder: 'Custom status...' },
] as const;
export type EditorType = (typeof ACTIVITY_CHOICES)[number]['value'];

export interface ActivityEditor {
  type: EditorType;
  text: string;
}

/** The profile fields a reply carries, camel or snake case; a field the reply leaves out is absent here. */
export interface ProfileReply {
  id?: string | number;
  username?: string;
  avatar?: string | null;
  banner?: string | null;
  bio?: string | null;
  displayName?: string | null;
  customStatusText?: string | null;
  activityType?: string | null;
  activityText?: string | null;
  activityStartedAt?: number | null;
  status?: string;
}

export function readProfileReply(reply: unknown): ProfileReply {
  const r = typeof reply === 'object' && reply !== null && !Array.isArray(reply) ? (reply as Record<string, unknown>) : {};
  const out: ProfileReply = {};
  const has = (camel: string, snake: string): [boolean, unknown] =>
    Object.hasOwn(r, camel) ? [true, r[camel]] : Object.hasOwn(r, snake) ? [true, r[snake]] : [false, undefined];
  const textField = (key: 'avatar' | 'banner' | 'bio' | 'displayName' | 'customStatusText' | 'activityType' | 'activityText', snake: string) => {
    const [present, value] = has(key, snake);
    if (present && (value === null || typeof value === 'string')) out[key] = value === '' && key !== 'bio' ? null : value;
  };
  textField('avatar', 'avatar');
  textField('banner', 'banner');
  textField('bio', 'bio');
  textField('displayName', 'display_name');
  textField('customStatusText', 'custom_status_text');
  textField('activityType', 'activity_type');
  textField('activityText', 'activity_text');
  const [startPresent, start] = has('activityStartedAt', 'activity_started_at');
  if (startPresent && (start === null || (typeof start === 'number' && Number.isFinite(start)))) out.activityStartedAt = start;
  if (typeof r.status === 'string' && r.status !== '') out.status = r.status;
  if (typeof r.username === 'string') out.username = r.username;
  if (typeof r.id === 'string' || typeof r.id === 'number') out.id = r.id;
  return out;
}

/**
 * What the activity editor shows at opening: the custom status when there is
 * one; else the profile's activity, unless that activity is the game the
 * detector reports right now, when the user's own (manual) activity shows.
 */
export function editorAtOpening(profile: ProfileReply, detectedGame: Activity | null, manual: GameActivitySnapshot | null): ActivityEditor {
  const custom = profile.customStatusText ?? '';
  if (custom !== '') return { type: 'Custom', text: custom };
  const type = normaliseActivityType(profile.activityType);
  const text = profile.activityText ?? '';
  if (!type || text === '') return { type: '', text: '' };
  const activity: Activity = { activityType: type, activityText: text, activityStartedAt: profile.activityStartedAt ?? null };
  if (detectedGame && resemblesSnapshot(activity, { ...detectedGame, source: null })) {
    const own = normaliseActivityType(manual?.activityType);
    return own && manual?.activityText ? { type: own, text: manual.activityText } : { type: '', text: '' };
  }
  return { type, text };
}

export interface ActivityRequests {
  putActivity: (body: Activity) => Promise<unknown>;
  deleteActivity: () => Promise<unknown>;
  putCustomStatus: (text: string) => Promise<unknown>;
  deleteCustomStatus: () => Promise<unknown>;
}

/** What the user's record and this device take after a save. */
export interface ActivityChange {
  /** fields for the session user; absent ones stay */
  user: Partial<Activity & { customStatusText: string | null }>;
  /** the manual snapshot: a new one, null to remove it, undefined to leave it */
  manual?: GameActivitySnapshot | null;
  /** the editor afterwards */
  editor: ActivityEditor;
  /** shown when some part failed; the parts that went through are still in `user` */
  error: string | null;
}

const NO_ACTIVITY: Activity = { activityType: null, activityText: null, activityStartedAt: null };

function replyCustom(reply: unknown, sent: string | null): string | null {
  const r = readProfileReply(reply);
  return r.customStatusText !== undefined ? r.customStatusText : sent;
}

function replyActivityOf(reply: unknown, sent: Activity): Activity {
  const r = readProfileReply(reply);
  return {
    activityType: r.activityType !== undefined ? r.activityType : sent.activityType,
    activityText: r.activityText !== undefined ? r.activityText : sent.activityText,
    activityStartedAt: r.activityStartedAt ?? sent.activityStartedAt,
  };
}

/**
 * Saves the activity editor. The activity and the custom status are one line:
 * whichever is saved, the other is deleted, so what was saved last is what
 * reopens and what others see. While a detected game shows, a type other than
 * "Custom" only changes the manual snapshot (published when the game ends).
 * Answers `failed` when nothing at all went through (the editor and the record stay).
 */
export async function saveActivityEditor(
  editor: ActivityEditor,
  { gameActive, nowMs }: { gameActive: boolean; nowMs: number },
  requests: ActivityRequests,
): Promise<ActivityChange | { failed: string }> {
  const text = editor.text.trim();
  const startedAt = Math.floor(nowMs / 1000);
  if (gameActive && editor.type !== 'Custom') {
    if (editor.type === '' || text === '') return { user: {}, manual: null, editor: { type: '', text: '' }, error: null };
    return {
      user: {},
      manual: { activityType: editor.type, activityText: text, activityStartedAt: startedAt, source: 'explicit' },
      editor: { type: editor.type, text },
      error: null,
    };
  }

  if (editor.type === '' || text === '') {
    const [activity, custom] = await Promise.allSettled([requests.deleteActivity(), requests.deleteCustomStatus()]);
    if (activity.status === 'rejected' && custom.status === 'rejected') return { failed: failureText(custom.reason, 'Failed to save activity') };
    const user: ActivityChange['user'] = {};
    if (activity.status === 'fulfilled') Object.assign(user, NO_ACTIVITY);
    if (custom.status === 'fulfilled') user.customStatusText = replyCustom(custom.value, null);
    const failure = activity.status === 'rejected' ? activity.reason : custom.status === 'rejected' ? custom.reason : null;
    return {
      user,
      manual: null,
      editor: { type: '', text: '' },
      error: failure === null ? null : failureText(failure, 'Failed to save activity'),
    };
  }

  if (editor.type === 'Custom') {
    let customStatusText: string | null;
    try {
      customStatusText = replyCustom(await requests.putCustomStatus(text), text);
    } catch (error) {
      return { failed: failureText(error, 'Failed to save custom status') };
    }
    const change: ActivityChange = { user: { customStatusText }, editor: { type: 'Custom', text: customStatusText ?? text }, error: null };
    try {
      await requests.deleteActivity();
      Object.assign(change.user, NO_ACTIVITY);
    } catch (error) {
      change.error = failureText(error, 'Failed to save custom status');
    }
    return change;
  }

  const sent: Activity = { activityType: editor.type, activityText: text, activityStartedAt: startedAt };
  let saved: Activity;
  try {
    saved = replyActivityOf(await requests.putActivity(sent), sent);
  } catch (error) {
    return { failed: failureText(error, 'Failed to save activity') };
  }
  const change: ActivityChange = {
    user: { ...saved },
    manual: { ...saved, source: 'explicit' },
    editor: { type: editor.type, text },
    error: null,
  };
  try {
    change.user.customStatusText = replyCustom(await requests.deleteCustomStatus(), null);
  } catch (error) {
    change.error = failureText(error, 'Failed to save activity');
  }
  return change;
}
