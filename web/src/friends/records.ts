import * as v from 'valibot';
import { id, readRecordList, recordOf, text } from '../api/schemas';

// Friends, requests and personal roles as the central server sends them.

const optionalText = v.optional(v.fallback(v.nullable(v.string()), null), null);

export const FriendSchema = v.looseObject({
  id,
  username: v.pipe(v.string(), v.nonEmpty()),
  avatar: optionalText,
  banner: optionalText,
  status: optionalText,
  customStatusText: optionalText,
  activityType: optionalText,
  activityText: optionalText,
  activityStartedAt: v.optional(v.fallback(v.nullable(v.pipe(v.number(), v.finite())), null), null),
});
export type Friend = v.InferOutput<typeof FriendSchema>;

export const IncomingRequestSchema = v.looseObject({ id, from_username: text, from_avatar: optionalText });
export type IncomingRequest = v.InferOutput<typeof IncomingRequestSchema>;

export const OutgoingRequestSchema = v.looseObject({ id, to_username: text, to_avatar: optionalText });
export type OutgoingRequest = v.InferOutput<typeof OutgoingRequestSchema>;

export const PersonalRoleSchema = v.looseObject({ id, name: text, color: optionalText });
export type PersonalRole = v.InferOutput<typeof PersonalRoleSchema>;

/** Role ids by friend id, without a prototype (keys are the server's). */
export type RoleAssignments = Record<string, string[]>;

const AssignmentsSchema = recordOf(
  v.pipe(
    v.fallback(v.array(v.unknown()), []),
    v.transform((list) => list.flatMap((x) => (typeof x === 'string' && x !== '' ? [x] : typeof x === 'number' && Number.isFinite(x) ? [String(x)] : []))),
  ),
);

const field = (reply: unknown, key: string): unknown =>
  typeof reply === 'object' && reply !== null && Object.hasOwn(reply, key) ? (reply as Record<string, unknown>)[key] : undefined;

export const readFriends = (reply: unknown): Friend[] => readRecordList(FriendSchema, reply, 'friend');

export const readFriend = (reply: unknown): Friend | null => readFriends([field(reply, 'friend')])[0] ?? null;

export function readRequests(reply: unknown): { incoming: IncomingRequest[]; outgoing: OutgoingRequest[] } {
  return {
    incoming: readRecordList(IncomingRequestSchema, field(reply, 'incoming'), 'incoming friend request'),
    outgoing: readRecordList(OutgoingRequestSchema, field(reply, 'outgoing'), 'outgoing friend request'),
  };
}

export function readPersonalRoles(reply: unknown): { roles: PersonalRole[]; assignments: RoleAssignments } {
  return {
    roles: readRecordList(PersonalRoleSchema, field(reply, 'roles'), 'personal role'),
    assignments: v.parse(AssignmentsSchema, field(reply, 'assignments')),
  };
}
