import * as v from 'valibot';

// The call records the central server sends (socket payloads and the
// active-calls reply), read in one place. Ids arrive as text or numbers and
// are kept as text; a payload that does not fit is dropped.

const Id = v.pipe(v.union([v.string(), v.number()]), v.transform(String), v.minLength(1));
const MaybeText = v.optional(v.nullable(v.union([v.string(), v.number()])), null);
const MediaType = v.optional(v.pipe(v.unknown(), v.transform((x): 'audio' | 'video' => (x === 'video' ? 'video' : 'audio'))), 'audio');

export type MediaType = 'audio' | 'video';

export const CallIdPayload = v.object({ callId: Id });

export const InitiatedPayload = v.object({ callId: Id, conversationId: Id, mediaType: MediaType, privacyMode: v.optional(v.boolean(), false) });

export const IncomingPayload = v.object({
  callId: Id,
  conversationId: Id,
  callerId: Id,
  callerName: MaybeText,
  callerAvatar: MaybeText,
  mediaType: MediaType,
  privacyMode: v.optional(v.boolean(), false),
});

export const StatePayload = v.object({
  callId: Id,
  fromUserId: Id,
  state: v.object({
    muted: v.optional(v.boolean()),
    deafened: v.optional(v.boolean()),
    videoEnabled: v.optional(v.boolean()),
    sharingScreen: v.optional(v.boolean()),
  }),
});

export const UserInCallPayload = v.object({ callId: Id, userId: Id });

const Person = v.object({ userId: Id, username: MaybeText, displayName: MaybeText, avatar: MaybeText });
export type PersonRecord = v.InferOutput<typeof Person>;

export const GroupInitiatedPayload = v.object({ callId: Id, groupChatId: Id, mediaType: MediaType });
export const GroupStartedPayload = v.object({ callId: Id, groupChatId: Id, initiatorId: Id, initiatorName: MaybeText, mediaType: MediaType });
export const GroupJoinedPayload = v.object({ callId: Id, participants: v.optional(v.array(v.unknown()), []) });
export const GroupParticipantPayload = v.object({ callId: Id, userId: Id, username: MaybeText, displayName: MaybeText, avatar: MaybeText });

/** The participants of a list that fit; the rest are left out. */
export function readPeople(list: unknown[]): PersonRecord[] {
  const out: PersonRecord[] = [];
  for (const item of list) {
    const r = v.safeParse(Person, item);
    if (r.success) out.push(r.output);
  }
  return out;
}

const ActiveCall = v.variant('callType', [
  v.object({
    callType: v.literal('group'),
    status: v.optional(v.string(), 'active'),
    callId: Id,
    mediaType: v.optional(v.unknown()),
    groupChatId: Id,
    groupName: MaybeText,
    groupAvatar: MaybeText,
  }),
  v.object({
    callType: v.literal('dm'),
    status: v.optional(v.string(), 'active'),
    callId: Id,
    mediaType: v.optional(v.unknown()),
    conversationId: Id,
    otherUser: Person,
  }),
]);
export type ActiveCallRecord = v.InferOutput<typeof ActiveCall>;

/** The `activeCalls` of GET /api/calls/active; entries that do not fit are left out. */
export function readActiveCalls(reply: unknown): ActiveCallRecord[] {
  const list = typeof reply === 'object' && reply !== null && Object.hasOwn(reply, 'activeCalls') ? (reply as { activeCalls: unknown }).activeCalls : null;
  if (!Array.isArray(list)) return [];
  const out: ActiveCallRecord[] = [];
  for (const item of list) {
    const r = v.safeParse(ActiveCall, item);
    if (r.success) out.push(r.output);
  }
  return out;
}

/** A payload read by `schema`, or null. */
export function read<T extends v.GenericSchema>(schema: T, payload: unknown): v.InferOutput<T> | null {
  const r = v.safeParse(schema, payload);
  return r.success ? r.output : null;
}

export const text = (x: string | number | null | undefined): string | null => (x === null || x === undefined || x === '' ? null : String(x));
