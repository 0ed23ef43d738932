import * as v from 'valibot';
import { readRecordList } from '../../api/schemas';
import { safeUrl } from '../../lib/safeUrl';

// Rules of the home hub: the side column's counts and the records of realm
// discovery.

/** Counts above 99 read "99+". */
export const badgeCount = (n: number): string => (n > 99 ? '99+' : String(n));

/** The sum of the rows' unread counts. */
export const unreadSum = (rows: ReadonlyArray<{ unreadCount: number }>): number => rows.reduce((sum, r) => sum + (r.unreadCount > 0 ? r.unreadCount : 0), 0);

// ---------------------------------------------------------------- discovery

export const DISCOVERY_LIMIT = 60;

/** The search's query: `limit` always, `query` only for a text that is not blank. */
export function discoveryParams(text: string): Record<string, string | number> {
  const query = text.trim();
  return query ? { limit: DISCOVERY_LIMIT, query } : { limit: DISCOVERY_LIMIT };
}

const optionalText = v.optional(v.fallback(v.nullable(v.string()), null), null);

const DiscoverableSchema = v.looseObject({
  serverUrl: v.pipe(v.string(), v.nonEmpty()),
  serverName: v.fallback(v.string(), ''),
  serverDescription: optionalText,
  serverIcon: optionalText,
  serverBanner: optionalText,
  memberCount: v.optional(v.fallback(v.pipe(v.number(), v.finite()), 0), 0),
  inviteCode: optionalText,
  inviteUrl: optionalText,
});
export type Discoverable = v.InferOutput<typeof DiscoverableSchema>;

export const readDiscoverable = (reply: unknown): Discoverable[] => readRecordList(DiscoverableSchema, reply, 'discoverable realm');

/** A listed realm's image: an absolute http(s) address, or a path on that realm. */
export const discoveryImage = (raw: string | null, realmUrl: string): string | null => safeUrl(raw, safeUrl(realmUrl));

const PublishStatusSchema = v.looseObject({
  owner: v.fallback(v.boolean(), false),
  published: v.fallback(v.boolean(), false),
  inviteCode: optionalText,
  inviteUrl: optionalText,
});
export type PublishStatus = v.InferOutput<typeof PublishStatusSchema>;

/** A realm's publish status, or null when the reply is not one. */
export function readPublishStatus(reply: unknown): PublishStatus | null {
  const r = v.safeParse(PublishStatusSchema, reply);
  return r.success ? r.output : null;
}

/** An http realm cannot be managed from an https page (its requests would be blocked). */
export const blockedOnPage = (realmUrl: string, pageProtocol: string): boolean => pageProtocol === 'https:' && /^http:/i.test(realmUrl);
