import { createApi } from '../../api/realm';
import { readFailure } from '../../api/errors';
import { emoteChoices, readManifest } from '../../expressions';
import { realmInView, encodeId } from '../../realms/port';
import { useChannelStore, type RealmChannel } from '../../channels/store';
import type { PermissionOverwrite } from '../../permissions';
import {
  channelBody,
  channelDraft,
  domainChanges,
  overwritesBody,
  readMembers,
  readOverwrites,
  readRoles,
  readTheater,
  settingsBody,
  theaterBody,
  type ChannelDraft,
  type MemberEntry,
  type RoleEntry,
} from './editorModel';

// The realm calls of the channel and category editors.

const api = () => createApi(realmInView());
const get = async (path: string, params?: Record<string, unknown>) => (await api().get(path, params ? { params } : undefined)).data as unknown;

/** All roles, from a realm that lists them with all=1, else from the plain list. */
export async function loadRoles(): Promise<RoleEntry[]> {
  try {
    return readRoles(await get('/api/roles', { all: 1 }));
  } catch {
    return readRoles(await get('/api/roles'));
  }
}

export const loadMembers = async (): Promise<MemberEntry[]> => readMembers(await get('/api/users'));

export interface ChannelEditorData {
  draft: ChannelDraft;
  roles: RoleEntry[];
  members: MemberEntry[];
}

/** The realm's emote names for the channel-name inserter (at most 48); a failure means none. */
export async function loadEmoteNames(): Promise<string[]> {
  try {
    const manifest = readManifest(await get('/api/expressions/manifest'));
    return emoteChoices(manifest, realmInView())
      .map((e) => e.name)
      .slice(0, 48);
  } catch {
    return [];
  }
}

export async function loadChannelEditor(channel: RealmChannel): Promise<ChannelEditorData> {
  const id = encodeId(channel.id);
  const [settings, overwrites, roles, members, theater] = await Promise.all([
    get(`/api/channels/${id}/settings`),
    get(`/api/channels/${id}/permissions`),
    loadRoles(),
    loadMembers(),
    channel.type === 'theater' ? get(`/api/theater/${id}/settings`).catch(() => null) : Promise.resolve(null),
  ]);
  return { draft: channelDraft(channel, settings, readOverwrites(overwrites), readTheater(theater)), roles, members };
}

export const loadCategoryOverwrites = async (categoryId: string): Promise<PermissionOverwrite[]> => readOverwrites(await get(`/api/categories/${encodeId(categoryId)}/permissions`));

/** What the realm holds now, read again after an Apply that failed part-way. */
export async function reloadChannelDraft(channel: RealmChannel, draft: ChannelDraft): Promise<ChannelDraft> {
  const id = encodeId(channel.id);
  const [settings, overwrites, theater] = await Promise.all([
    get(`/api/channels/${id}/settings`),
    get(`/api/channels/${id}/permissions`),
    draft.type === 'theater' ? get(`/api/theater/${id}/settings`).catch(() => null) : Promise.resolve(null),
  ]);
  const fresh = useChannelStore.getState().channels.find((c) => c.id === channel.id) ?? channel;
  return channelDraft(fresh, settings, readOverwrites(overwrites), readTheater(theater));
}

const domainExists = (err: unknown) => readFailure(err).status === 409;

/**
 * Apply in order: the channel, the theater settings, the domain changes
 * against what the realm holds, the settings, the overwrites, then the
 * channel list again.
 */
export async function applyChannel(channelId: string, loaded: ChannelDraft, draft: ChannelDraft): Promise<void> {
  const client = api();
  const id = encodeId(channelId);
  await client.patch(`/api/channels/${id}`, channelBody(draft));
  if (draft.type !== 'rules') {
    if (draft.type === 'theater' && draft.theater) {
      await client.patch(`/api/theater/${id}/settings`, theaterBody(draft.theater));
      const { added, removed } = domainChanges(loaded.domains, draft.domains);
      await Promise.all([
        ...added.map((domain) =>
          client.post(`/api/theater/${id}/domains`, { domain }).catch((err: unknown) => {
            // already on the list: what was wanted holds
            if (!domainExists(err)) throw err;
          }),
        ),
        ...removed.map((domain) => client.delete(`/api/theater/${id}/domains/${encodeURIComponent(domain)}`)),
      ]);
    }
    await client.patch(`/api/channels/${id}/settings`, settingsBody(draft));
    await client.put(`/api/channels/${id}/permissions`, overwritesBody(draft.overwrites));
  }
  await useChannelStore.getState().fetchChannels();
}

export async function applyCategory(categoryId: string, name: string, overwrites: PermissionOverwrite[]): Promise<void> {
  await useChannelStore.getState().updateCategory(categoryId, name);
  await api().put(`/api/categories/${encodeId(categoryId)}/permissions`, overwritesBody(overwrites));
  await useChannelStore.getState().fetchChannels();
}
