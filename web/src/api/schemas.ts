import * as v from 'valibot';
import { isPlainObject } from '../lib/storage';

// The records realms and the central server send, as the client reads them.
// Every record passes one of these where it enters a store: a field of the
// wrong kind reads as empty (a text as "", a list as []) or is dropped, so no
// view meets a number where it expects a text. A record without a usable id
// does not fit at all; `readRecords` drops it.

/** A text, or "" for anything else. */
export const text = v.fallback(v.string(), '');

/** An optional field: absent stays absent, a value of the wrong kind is dropped. */
const optional = <S extends v.GenericSchema>(schema: S) => v.fallback(v.optional(schema), undefined);

/** An optional field that may be null: absent stays absent, a value of the wrong kind reads as null. */
const nullable = <S extends v.GenericSchema>(schema: S) => v.optional(v.fallback(v.nullable(schema), null));

const finite = v.pipe(v.number(), v.finite());
const maybeText = nullable(v.string());
const optText = optional(v.string());
const maybeNumber = optional(finite);
const maybeBoolean = optional(v.boolean());

/** A number, or a numeric text, else 0. */
const numberish = v.pipe(
  v.unknown(),
  v.transform((x) => (typeof x === 'number' && Number.isFinite(x) ? x : Number(typeof x === 'string' ? x : NaN) || 0)),
);

/** An id as the realms send them (text or number), always read as a text; empty texts are no id. */
export const id = v.pipe(
  v.union([v.pipe(v.string(), v.nonEmpty()), v.pipe(v.number(), v.finite())]),
  v.transform((x) => String(x)),
);

/**
 * A JSON object (never an array, which `v.looseObject` alone would take) with at least these keys read through their
 * schemas; its other keys are kept as they are.
 */
export const plainObject = <E extends v.ObjectEntries>(entries: E) =>
  v.pipe(v.custom<Record<string, unknown>>(isPlainObject, 'not an object'), v.looseObject(entries));

/** An object with these keys read through their schemas, or null for anything else. */
const maybeObject = <E extends v.ObjectEntries>(entries: E) => nullable(v.looseObject(entries));

/** A list whose items that do not fit `item` are left out; anything but a list reads as []. */
export function listOf<S extends v.GenericSchema>(item: S) {
  return v.pipe(
    v.fallback(v.array(v.unknown()), []),
    v.transform((list): v.InferOutput<S>[] => readRecords(item, list)),
  );
}

/** The items of `list` that fit `schema`; anything but a list reads as []. */
export function readRecords<S extends v.GenericSchema>(schema: S, list: unknown): v.InferOutput<S>[] {
  if (!Array.isArray(list)) return [];
  const out: v.InferOutput<S>[] = [];
  for (const item of list) {
    const r = v.safeParse(schema, item);
    if (r.success) out.push(r.output);
  }
  return out;
}

/** A map of texts keyed by server-given keys, as an object without a prototype; other values are left out. */
export const recordOf = <S extends v.GenericSchema>(value: S) =>
  v.pipe(
    v.fallback(v.custom<Record<string, unknown>>(isPlainObject), {}),
    v.transform((obj) => {
      const out = Object.create(null) as Record<string, v.InferOutput<S>>;
      for (const [k, raw] of Object.entries(obj)) {
        const r = v.safeParse(value, raw);
        if (r.success) out[k] = r.output;
      }
      return out;
    }),
  );

// ---------------------------------------------------------------- messages

export const AttachmentSchema = v.looseObject({
  url: v.pipe(v.string(), v.nonEmpty()),
  mime: optText,
  type: optText,
  size: maybeNumber,
  name: optText,
  thumbnailUrl: optText,
  thumbnail_url: optText,
});

export const ReactionSchema = v.looseObject({
  emoji: v.pipe(v.string(), v.nonEmpty()),
  count: v.fallback(finite, 0),
  users: listOf(v.union([v.string(), finite])),
  reacted: maybeBoolean,
});

/**
 * A realm message. Only `id` is required; the channel, author, text and time are always there (empty when the realm
 * sent none or something else), `created_at` (seconds) reads numeric texts too.
 */
export const MessageSchema = v.pipe(
  v.looseObject({
    id,
    channel_id: v.optional(v.fallback(id, ''), ''),
    thread_id: nullable(id),
    user_id: v.optional(v.fallback(v.union([v.string(), finite]), ''), ''),
    username: v.optional(text, ''),
    display_name: maybeText,
    avatar: maybeText,
    verified: maybeBoolean,
    is_bot: maybeBoolean,
    is_owner: maybeNumber,
    role_color: maybeText,
    role_icon: maybeText,
    role_style_type: maybeText,
    role_style_colors: maybeText,
    content: v.optional(text, ''),
    edited: maybeNumber,
    embeds_enabled: maybeNumber,
    message_type: optional(v.picklist(['user', 'system'])),
    system_type: maybeText,
    system_data: nullable(v.custom<Record<string, unknown>>(isPlainObject)),
    created_at: v.optional(numberish, 0),
    attachments: v.optional(v.nullable(listOf(AttachmentSchema))),
    attachment_url: maybeText,
    attachment_type: maybeText,
    attachment_size: nullable(finite),
    voice_expires_at: nullable(finite),
    nsfw_tags: v.optional(listOf(v.string())),
    reactions: v.optional(listOf(ReactionSchema)),
    reply_to: maybeObject({ username: optText, content: optText }),
    forward_from_user: maybeText,
    forward_from_channel: maybeText,
    forward_from_at: nullable(v.union([finite, v.string()])),
    interaction: maybeObject({ invokerName: optText, command: optText }),
    scheduled_at: nullable(finite),
    client_nonce: maybeText,
    status: optional(v.picklist(['sending', 'failed'])),
  }),
);

export const PinSchema = v.looseObject({
  message_id: id,
  username: optText,
  created_at: maybeNumber,
  content: optText,
});

// ---------------------------------------------------------------- channels and categories

/** A channel; a missing name reads as its id, a missing type as "basic". */
export const ChannelSchema = v.pipe(
  v.looseObject({
    id,
    name: optText,
    description: maybeText,
    type: v.optional(v.fallback(v.string(), 'basic'), 'basic'),
    category_id: nullable(id),
    position: v.optional(numberish, 0),
    nsfw: optional(v.union([v.boolean(), finite])),
    slowmode: maybeNumber,
    forum_layout: maybeText,
    effective_permissions: maybeNumber,
  }),
  v.transform((c) => ({ ...c, name: c.name ?? c.id, category_id: c.category_id ?? null })),
);

// The fields a thread and a forum post share, and how both fill their gaps.
const threadEntries = {
  id,
  channel_id: id,
  parent_message_id: nullable(id),
  name: v.optional(text, ''),
  created_by: nullable(id),
  created_at: v.optional(numberish, 0),
  archived: optional(v.unknown()),
  last_message_at: nullable(finite),
};
const withThreadDefaults = <T extends { parent_message_id?: string | null; created_by?: string | null; archived?: unknown; last_message_at?: number | null }>(
  t: T,
) => ({
  ...t,
  parent_message_id: t.parent_message_id ?? null,
  created_by: t.created_by ?? null,
  archived: !!t.archived,
  last_message_at: t.last_message_at ?? null,
});

/** A thread of a channel (or a forum post without its author fields); times in seconds. */
export const ThreadSchema = v.pipe(v.looseObject(threadEntries), v.transform(withThreadDefaults));

/** A forum post: its thread with the author, body preview, reply count, cover and body attachments. */
export const ForumPostSchema = v.pipe(
  v.looseObject({
    ...threadEntries,
    author_username: v.optional(text, ''),
    author_avatar: maybeText,
    author_account_type: maybeText,
    author_display_name: maybeText,
    preview_content: v.optional(text, ''),
    reply_count: v.optional(numberish, 0),
    cover_image: maybeText,
    body_attachments: v.optional(v.nullable(listOf(AttachmentSchema))),
  }),
  v.transform((p) => ({
    ...withThreadDefaults(p),
    author_avatar: p.author_avatar ?? null,
    author_account_type: p.author_account_type ?? 'local',
    author_display_name: p.author_display_name ?? null,
    cover_image: p.cover_image ?? null,
    body_attachments: p.body_attachments ?? null,
  })),
);

/** A message search reply of a realm: a page of results and where the next page starts. */
export const SearchReplySchema = v.looseObject({
  results: listOf(
    v.looseObject({
      id,
      content: v.optional(text, ''),
      created_at: v.optional(numberish, 0),
      display_name: maybeText,
      username: v.optional(text, ''),
      avatar: maybeText,
      role_color: maybeText,
    }),
  ),
  hasMore: maybeBoolean,
  nextBefore: maybeNumber,
});

export const CategorySchema = v.pipe(
  v.looseObject({ id, name: v.optional(text, ''), position: v.optional(numberish, 0) }),
  v.transform((c) => ({ id: c.id, name: c.name, position: c.position })),
);

// ---------------------------------------------------------------- members, users and realm info

/** A member of a realm as its member and user lists send it. */
export const MemberSchema = v.looseObject({
  id,
  username: v.optional(text, ''),
  display_name: maybeText,
  avatar: maybeText,
  role: maybeText,
  status: optText,
});

/** A role of a realm; permission bits that are not a number read as none, as the permission checks read them. */
export const RoleSchema = v.looseObject({
  id: v.union([v.pipe(v.string(), v.nonEmpty()), finite]),
  name: v.optional(text, ''),
  color: maybeText,
  permissions: v.optional(v.fallback(finite, 0), 0),
  position: maybeNumber,
  is_default: optional(v.union([finite, v.boolean()])),
});

/** The user record of a session reply; `id` and `username` are required. */
export const UserSchema = v.looseObject({
  id: v.union([v.pipe(v.string(), v.nonEmpty()), finite]),
  username: v.string(),
  displayName: maybeText,
  avatar: maybeText,
  banner: maybeText,
  bio: maybeText,
  role: maybeText,
});

/** A session reply of a realm or the central server: its token and user record. */
export const SessionReplySchema = v.looseObject({ token: v.pipe(v.string(), v.nonEmpty()), user: UserSchema });

/** What a realm says about itself (`/api/server/info` and "server:info"). */
export const ServerInfoSchema = v.looseObject({
  name: optText,
  description: optText,
  serverIcon: maybeText,
  serverBanner: maybeText,
  mode: optText,
  registrationOpen: maybeBoolean,
  mentionAlias: optText,
  welcomeBoardEnabled: maybeBoolean,
  mediaMaxMb: maybeNumber,
  secureMode: maybeObject({ enabled: maybeBoolean, locked: maybeBoolean }),
});

/** An invite's preview on the central server (`/api/invites/:code`); fields of the wrong kind are dropped. */
export const InvitePreviewSchema = v.looseObject({
  serverName: optText,
  serverDescription: optText,
  serverIcon: maybeText,
  serverBanner: maybeText,
  serverUrl: optText,
  memberCount: maybeNumber,
  usesRemaining: maybeNumber,
});

/** A realm's reply to creating an invite: its code and the links it offers (checked where they are shown). */
export const CreatedInviteSchema = v.looseObject({ code: optText, centralUrl: optText, directUrl: optText });

/** The user's own profile on a realm or the central server (`/api/profile/me`, and the avatar upload's reply). */
export const ProfileSchema = v.looseObject({ avatar: maybeText, bio: optText });

/** A field whose value of the wrong kind reads as absent. */
const kept = <S extends v.GenericSchema>(schema: S) => v.fallback(v.optional(schema), undefined);

/**
 * The profile and presence fields of a profile reply (`/api/profile/me`), each also read in snake case (the camel case
 * one wins when both are there). A field of the wrong kind reads as absent; anything but an object does not fit.
 */
export const ProfileFieldsSchema = v.pipe(
  plainObject({}),
  v.transform((p) => {
    const pick = (camel: string, snake: string): unknown => (p[camel] !== undefined ? p[camel] : p[snake]);
    return {
      avatar: pick('avatar', 'avatar'),
      banner: pick('banner', 'banner'),
      bio: pick('bio', 'bio'),
      status: pick('status', 'status'),
      displayName: pick('displayName', 'display_name'),
      customStatusText: pick('customStatusText', 'custom_status_text'),
      socialProfileEnabled: pick('socialProfileEnabled', 'social_profile_enabled'),
      socialProfileConfig: pick('socialProfileConfig', 'social_profile_config'),
      activityType: pick('activityType', 'activity_type'),
      activityText: pick('activityText', 'activity_text'),
      activityStartedAt: pick('activityStartedAt', 'activity_started_at'),
    };
  }),
  v.object({
    avatar: kept(v.nullable(v.string())),
    banner: kept(v.nullable(v.string())),
    bio: kept(v.nullable(v.string())),
    status: kept(v.nullable(v.string())),
    displayName: kept(v.nullable(v.string())),
    customStatusText: kept(v.nullable(v.string())),
    socialProfileEnabled: kept(v.union([v.boolean(), finite])),
    socialProfileConfig: v.unknown(),
    activityType: kept(v.nullable(v.string())),
    activityText: kept(v.nullable(v.string())),
    activityStartedAt: kept(v.nullable(finite)),
  }),
);

export type ProfileFields = v.InferOutput<typeof ProfileFieldsSchema>;

// ---------------------------------------------------------------- reading

const reported = new Set<string>();

/**
 * One record through `schema`, or null when it does not fit (no usable id): it is dropped, and the first such
 * record of each kind is logged.
 */
export function readRecord<S extends v.GenericSchema>(schema: S, value: unknown, what: string): v.InferOutput<S> | null {
  const r = v.safeParse(schema, value);
  if (r.success) return r.output;
  if (!reported.has(what)) {
    reported.add(what);
    console.warn(`[records] a ${what} that does not fit was left out: ${v.summarize(r.issues)}`);
  }
  return null;
}

/** The records of `list` that fit `schema` (anything but a list reads as none); those left out are logged as above. */
export function readRecordList<S extends v.GenericSchema>(schema: S, list: unknown, what: string): v.InferOutput<S>[] {
  if (!Array.isArray(list)) return [];
  const out: v.InferOutput<S>[] = [];
  for (const item of list) {
    const r = readRecord(schema, item, what);
    if (r !== null) out.push(r);
  }
  return out;
}
