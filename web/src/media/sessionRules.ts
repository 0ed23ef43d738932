import * as v from 'valibot';

// The rules of the media session that need no room: what a realm's media
// capability allows, the status line, and how capability and token replies
// are read (anything that does not fit counts as no answer).

export type MediaContext = 'voice' | 'theater' | 'dm' | 'group';

export type ConnectionState = 'disconnected' | 'connecting' | 'connected' | 'reconnecting' | 'signalReconnecting';

export type StatusLabel = 'Connected' | 'Connecting' | 'Reconnecting' | 'Disconnected' | 'No media server';

const textList = (x: unknown): string[] => (Array.isArray(x) ? x.filter((e): e is string => typeof e === 'string') : []);
const optionalText = (x: unknown): string | null => (typeof x === 'string' ? x : null);
const privacyOf = (x: unknown): { label: string } | null => {
  const label = typeof x === 'object' && x !== null ? (x as { label?: unknown }).label : null;
  return typeof label === 'string' && label ? { label } : null;
};

export interface MediaCapability {
  enabled: boolean;
  configured: boolean;
  contexts: string[];
  publicUrl: string | null;
  liveKitFallbackContexts: string[];
  privacy: { label: string } | null;
  ingress: Record<string, unknown> | null;
}

// Every capability field may be absent; the record itself must be an object.
const CapabilitySchema = v.pipe(
  v.looseObject({}),
  v.transform(
    (c: Record<string, unknown>): MediaCapability => ({
      enabled: c.enabled === true,
      configured: c.configured === true,
      contexts: textList(c.contexts),
      publicUrl: optionalText(c.publicUrl),
      liveKitFallbackContexts: textList(c.liveKitFallbackContexts),
      privacy: privacyOf(c.privacy),
      ingress: typeof c.ingress === 'object' && c.ingress !== null ? (c.ingress as Record<string, unknown>) : null,
    }),
  ),
);

/** A capability record, or null when the value is not an object. */
export function readCapability(value: unknown): MediaCapability | null {
  if (Array.isArray(value)) return null;
  const result = v.safeParse(CapabilitySchema, value);
  return result.success ? result.output : null;
}

export interface MediaToken {
  token: string;
  url: string;
  roomName: string | null;
  identity: string | null;
  publishSources: string[];
  privacy: { label: string } | null;
}

const TokenSchema = v.pipe(
  v.looseObject({ ok: v.literal(true), token: v.pipe(v.string(), v.minLength(1)), url: v.pipe(v.string(), v.minLength(1)) }),
  v.transform(
    (t): MediaToken => ({
      token: t.token,
      url: t.url,
      roomName: optionalText(t.roomName),
      identity: optionalText(t.identity),
      publishSources: textList(t.publishSources),
      privacy: privacyOf(t.privacy),
    }),
  ),
);

/** A room token reply; one without `ok`, a token or an address counts as none. */
export function readMediaToken(value: unknown): MediaToken | null {
  const result = v.safeParse(TokenSchema, value);
  return result.success ? result.output : null;
}

/** A context is available when the realm offers it, on its own server or through the fallback one. */
export function isContextAvailable(capability: MediaCapability | null, context: MediaContext): boolean {
  if (!capability || !capability.contexts.includes(context)) return false;
  return capability.enabled || capability.liveKitFallbackContexts.includes(context);
}

/** Calls need the server's own media: enabled, and the call type among its contexts. */
export function isCallAvailable(capability: MediaCapability | null, callType: string): boolean {
  return Boolean(capability?.enabled && capability.contexts.includes(callType));
}

export function statusLabelOf(state: ConnectionState, capability: MediaCapability | null = null): StatusLabel {
  if (capability && !capability.enabled && capability.liveKitFallbackContexts.length === 0) return 'No media server';
  switch (state) {
    case 'connected':
      return 'Connected';
    case 'connecting':
      return 'Connecting';
    case 'reconnecting':
    case 'signalReconnecting':
      return 'Reconnecting';
    default:
      return 'Disconnected';
  }
}

/** The session key: the context (or call type), a colon and the channel or call id. */
export const sessionKey = (context: string, id: string): string => `${context}:${id}`;

const INGRESS_IDENTITY = /^vantoria-ingress:[^:]+:screen:/;

/** A participant that is a realm's ingress of a native screen share. */
export function isScreenShareIngress(identity: string, metadata: Record<string, unknown> | null): boolean {
  return metadata?.mediaRole === 'screen-share-ingress' || INGRESS_IDENTITY.test(identity);
}

/** Participant metadata as an object, or null when it does not parse to one. */
export function parseMetadata(text: string | undefined | null): Record<string, unknown> | null {
  if (!text) return null;
  try {
    const value: unknown = JSON.parse(text);
    return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

export type TrackSource = 'camera' | 'microphone' | 'screen_share' | 'screen_share_audio' | 'unknown';

/** The source a remote track counts as: an ingress's video is screen share and its audio screen-share audio. */
export function classifySource(declared: string, kind: 'audio' | 'video', ingress: boolean): TrackSource {
  if (ingress) return kind === 'video' ? 'screen_share' : 'screen_share_audio';
  return declared === 'camera' || declared === 'microphone' || declared === 'screen_share' || declared === 'screen_share_audio' ? declared : 'unknown';
}

/** The target of a screen-share video from its track name ("…:720p30"), else from the metadata. */
export function screenShareTarget(trackName: string, metadata: Record<string, unknown> | null): { height: number; fps: number } | null {
  const prefix = 'vantoria:screen-share-video:';
  if (trackName.startsWith(prefix)) {
    const m = /^(\d+)p(\d+)$/.exec(trackName.slice(prefix.length));
    if (m) return { height: Number(m[1]), fps: Number(m[2]) };
  }
  const t = metadata?.screenShareVideoTarget;
  if (typeof t === 'object' && t !== null) {
    const { height, fps } = t as { height?: unknown; fps?: unknown };
    if (typeof height === 'number' && Number.isFinite(height) && typeof fps === 'number' && Number.isFinite(fps)) return { height, fps };
  }
  return null;
}
