import * as v from 'valibot';
import { isPlainObject } from '../lib/storage';
import type { ServerInfo } from '../auth/store';

// The realm and central replies the realm registry reads. Each is checked
// where it is used: a reply that does not fit is that call's failure (or,
// where the registry always went on without it, the empty reading).

/** An object that is not an array (a JSON object), with at least the given fields. */
const plain = <E extends v.ObjectEntries>(entries: E) =>
  v.pipe(v.custom<Record<string, unknown>>(isPlainObject, 'not an object'), v.looseObject(entries));

/** A realm's "/api/server": any JSON object (its fields are read where they are shown). */
export const ServerInfoReply = v.pipe(plain({}), v.transform((info) => info as ServerInfo));

/** A realm's "/api/auth/central" when it signs a central user in. */
export const CentralAuthReply = plain({ token: v.string(), user: v.optional(v.unknown()) });

/** A realm's "/api/profile/me", as far as the avatar and banner copy reads it. */
export const RealmProfileReply = plain({ avatar: v.optional(v.unknown()), banner: v.optional(v.unknown()) });

/** A channel of a realm's "/api/channels" (either a bare list or `{ channels }`), as far as its read mark needs it. */
const ChannelWithId = plain({ id: v.union([v.string(), v.number()]) });
const ChannelList = v.union([v.array(v.unknown()), v.pipe(plain({ channels: v.array(v.unknown()) }), v.transform((r) => r.channels))]);

/** The ids of the channels a "/api/channels" reply lists; none when it lists none. */
export function channelIdsOf(reply: unknown): string[] {
  const list = v.safeParse(ChannelList, reply);
  if (!list.success) return [];
  return list.output.filter((c) => v.is(ChannelWithId, c)).map((c) => String((c as { id: string | number }).id));
}

/** A notification grant of the central server: the grant itself, or `{ grant }`. */
const Grant = plain({ id: v.optional(v.unknown()), centralUserId: v.optional(v.unknown()) });
const GrantReply = v.union([v.pipe(plain({ grant: Grant }), v.transform((r) => r.grant)), Grant]);

/** The grant of a "/api/notifications/realm-grants" reply, or null when there is none. */
export function grantOf(reply: unknown): v.InferOutput<typeof Grant> | null {
  const result = v.safeParse(GrantReply, reply);
  return result.success ? result.output : null;
}

/** A field of a "server:info" update: kept when it has the right type, else left out. */
const kept = <T,>(schema: v.GenericSchema<unknown, T>) => v.fallback(v.optional(schema), undefined);

const ServerInfoUpdate = v.object({
  name: kept(v.string()),
  description: kept(v.string()),
  registrationOpen: kept(v.boolean()),
  mentionAlias: kept(v.string()),
  serverIcon: kept(v.nullable(v.string())),
  serverBanner: kept(v.nullable(v.string())),
  welcomeBoardEnabled: kept(v.boolean()),
});

export type ServerInfoChanges = Partial<v.InferOutput<typeof ServerInfoUpdate>>;

/** The fields of a realm's "server:info" update the registry takes: only those it knows, each of its own type. */
export function infoChangesOf(update: Record<string, unknown>): ServerInfoChanges {
  const read = v.parse(ServerInfoUpdate, update);
  return Object.fromEntries(Object.entries(read).filter(([, value]) => value !== undefined)) as ServerInfoChanges;
}
