import { authApi } from '../api/central';
import { UPDATE_CHANNEL_PATTERN } from '../settings/store';

// The catalogue of desktop update channels published by the central server,
// its normalisation, the built-in fallback, and which channel stays chosen.

export interface UpdateChannel {
  id: string;
  label: string;
  description: string;
  prerelease: boolean;
  channelFile: string;
  available: boolean;
}

export interface UpdateChannelCatalog {
  defaultChannel: string;
  channels: UpdateChannel[];
  updatedAt: number;
}

export const FALLBACK_CATALOG: Readonly<UpdateChannelCatalog> = Object.freeze({
  defaultChannel: 'latest',
  channels: [
    { id: 'latest', label: 'Stable', description: 'Stable release builds.', prerelease: false, channelFile: 'latest.yml', available: true },
    { id: 'dev', label: 'DEV', description: 'Development builds.', prerelease: true, channelFile: 'dev.yml', available: true },
    { id: 'livekitdev', label: 'LiveKitDevBuild', description: 'LiveKit media-core test builds.', prerelease: true, channelFile: 'livekitdev.yml', available: true },
  ],
  updatedAt: 0,
});

const trimmed = (v: unknown, max: number): string => (typeof v === 'string' ? v.trim().slice(0, max) : '');

function channelId(v: unknown): string | null {
  if (typeof v !== 'string') return null;
  const id = v.trim().toLowerCase();
  return UPDATE_CHANNEL_PATTERN.test(id) ? id : null;
}

/** The catalogue made from a server reply; without one valid channel, null. */
export function normaliseCatalog(value: unknown): UpdateChannelCatalog | null {
  if (typeof value !== 'object' || value === null) return null;
  const v = value as Record<string, unknown>;
  const channels: UpdateChannel[] = [];
  for (const raw of Array.isArray(v.channels) ? v.channels : []) {
    if (typeof raw !== 'object' || raw === null) continue;
    const c = raw as Record<string, unknown>;
    const id = channelId(c.id);
    if (!id) continue;
    channels.push({
      id,
      label: trimmed(c.label, 64) || id,
      description: trimmed(c.description, 240),
      prerelease: c.prerelease === undefined ? id !== 'latest' : c.prerelease === true,
      channelFile: trimmed(c.channelFile, 80),
      available: c.available !== false,
    });
  }
  if (channels.length === 0) return null;
  return {
    defaultChannel: channelId(v.defaultChannel) ?? 'latest',
    channels,
    updatedAt: typeof v.updatedAt === 'number' && Number.isFinite(v.updatedAt) ? v.updatedAt : 0,
  };
}

/** The catalogue as listed: its available channels, or every fallback channel when none is. */
export function listedChannels(catalog: UpdateChannelCatalog): UpdateChannel[] {
  const available = catalog.channels.filter((c) => c.available);
  return available.length > 0 ? available : FALLBACK_CATALOG.channels;
}

export type CatalogResult = { fetched: true; catalog: UpdateChannelCatalog } | { fetched: false; catalog: UpdateChannelCatalog };

/**
 * GET "/api/desktop/update-channels" of the central server, uncached. Only a
 * catalogue actually received counts as fetched; a failure, an unusable reply
 * or a plain browser gives the fallback, marked as not fetched.
 */
export async function loadUpdateChannels(
  hasPageApi: boolean,
  get: (path: string) => Promise<{ status: number; data: unknown }> = (path) =>
    authApi.get(path, { params: { _: Date.now() } }),
): Promise<CatalogResult> {
  if (!hasPageApi) return { fetched: false, catalog: FALLBACK_CATALOG };
  try {
    const reply = await get('/api/desktop/update-channels');
    if (reply.status < 200 || reply.status >= 300) throw new Error(`Central update channel catalog returned ${reply.status}`);
    const catalog = normaliseCatalog(reply.data);
    return catalog ? { fetched: true, catalog } : { fetched: false, catalog: FALLBACK_CATALOG };
  } catch {
    return { fetched: false, catalog: FALLBACK_CATALOG };
  }
}

/**
 * The channel to switch to after a catalogue has loaded, or null to keep the
 * chosen one. Only a catalogue received from the server can retire a channel:
 * when it could not be fetched, the user's stored channel is kept as it is.
 */
export function channelAfterCatalog(chosen: string, result: CatalogResult): string | null {
  if (!result.fetched) return null;
  const available = result.catalog.channels.filter((c) => c.available);
  if (available.some((c) => c.id === chosen)) return null;
  const has = (id: string) => available.some((c) => c.id === id);
  if (has(result.catalog.defaultChannel)) return result.catalog.defaultChannel;
  if (has('latest')) return 'latest';
  return available[0]?.id ?? (chosen === 'latest' ? null : 'latest');
}
