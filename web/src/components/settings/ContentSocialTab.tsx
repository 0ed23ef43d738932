import { useEffect, useMemo, useRef, useState } from 'react';
import { authApi } from '../../api/central';
import { api } from '../../api/realm';
import { useDirectChatStore } from '../../dms/store';
import { useFriendsStore } from '../../friends/store';
import { useMembersStore } from '../../members/store';
import { blockedPeople, useBlockedUsersStore } from '../../people';
import { useAuthStore } from '../../auth/store';
import { useChannelStore } from '../../channels/store';
import { useServerStore } from '../../realms/store';
import { blockedRows } from './blockedAccounts';
import { RadioCards, Section, SwitchRow } from './kit';
import {
  CONTENT_SOCIAL_DEFAULTS,
  CONTENT_SOCIAL_EVENT,
  loadContentSocial,
  saveContentSocial,
  type ContentSocialPrefs,
  type ContentSocialServers,
  type DmFilter,
} from './contentSocial';

/** The servers of the signed-in session: the central account's, and the realm in use. */
export function sessionServers(): ContentSocialServers {
  const auth = useAuthStore.getState();
  const centralAccount = auth.user?.accountType === 'central';
  const onRealm = centralAccount ? useServerStore.getState().activeServerUrl !== null : auth.serverUrl !== null;
  return {
    centralAccount,
    onRealm,
    central: {
      get: async (path) => (await authApi.get(path)).data,
      put: async (path, body) => (await authApi.put(path, body)).data,
    },
    realm: { get: (path) => api.get(path), put: (path, body) => api.put(path, body) },
    reloadChannels: () => useChannelStore.getState().fetchChannels(),
    notify: () => window.dispatchEvent(new Event(CONTENT_SOCIAL_EVENT)),
  };
}

type Load = { state: 'loading' } | { state: 'loaded'; prefs: ContentSocialPrefs } | { state: 'failed' } | { state: 'none' };

const NSFW_SUBTAGS = [
  ['nsfwLewds', 'NSFW allow Lewds'],
  ['nsfwBlood', 'NSFW allow Blood'],
  ['nsfwGore', 'NSFW allow Gore'],
] as const;

const DM_FILTER_CHOICES = [
  { value: 'all', label: 'Filter All' },
  { value: 'non-friends', label: 'Filter from non-friends' },
  { value: 'none', label: 'Do not filter' },
] as const;

const FRIEND_REQUESTS = [
  ['frEveryone', 'Everyone'],
  ['frFriendOfFriends', 'Friend of Friends'],
  ['frServerMembers', 'Server Members'],
] as const;

/**
 * "Content & Social": loaded once per opening of the dialog; the controls stay
 * disabled until the values have loaded (a save sends all nine, so saving
 * unloaded defaults would overwrite the user's other choices). A failed save
 * puts the control back.
 */
export function ContentSocialTab({ servers = sessionServers }: { servers?: () => ContentSocialServers }) {
  const [load, setLoad] = useState<Load>({ state: 'loading' });
  const [saveError, setSaveError] = useState<string | null>(null);
  const saving = useRef(Promise.resolve());

  useEffect(() => {
    let live = true;
    loadContentSocial(servers()).then(
      (prefs) => live && setLoad(prefs ? { state: 'loaded', prefs } : { state: 'none' }),
      () => live && setLoad({ state: 'failed' }),
    );
    return () => {
      live = false;
    };
  }, [servers]);

  const prefs = load.state === 'loaded' ? load.prefs : CONTENT_SOCIAL_DEFAULTS;
  const disabled = load.state !== 'loaded';

  const change = (patch: Partial<ContentSocialPrefs>) => {
    if (load.state !== 'loaded') return;
    const before = load.prefs;
    const next = { ...before, ...patch };
    setLoad({ state: 'loaded', prefs: next });
    setSaveError(null);
    // saves run one after another, each with the values as they were after its change
    saving.current = saving.current.then(async () => {
      try {
        await saveContentSocial(servers(), next);
      } catch (error) {
        console.warn('Failed to save content & social preferences:', error);
        setLoad((current) => {
          if (current.state !== 'loaded') return current;
          const reverted = { ...current.prefs };
          for (const key of Object.keys(patch) as Array<keyof ContentSocialPrefs>) {
            if (current.prefs[key] === next[key]) (reverted as Record<string, unknown>)[key] = before[key];
          }
          return { state: 'loaded', prefs: reverted };
        });
        setSaveError('Failed to save content & social preferences');
      }
    });
  };

  return (
    <div data-testid="content-social" data-state={load.state}>
      {load.state === 'loading' && <p className="mb-3 text-sm text-text-hint">Loading...</p>}
      {load.state === 'failed' && (
        <p className="mb-3 text-sm text-red-300" role="alert">
          Could not load your content & social preferences. Nothing can be changed until they load.
        </p>
      )}
      {saveError && (
        <p className="mb-3 text-sm text-red-300" role="alert">
          {saveError}
        </p>
      )}
      <Section title="Content">
        <h5 className="text-sm font-medium">NSFW Content Filters</h5>
        <SwitchRow label="Allow NSFW" checked={prefs.allowNsfw} disabled={disabled} onChange={(on) => change({ allowNsfw: on })} testId="pref-allowNsfw" />
        <h5 className="text-sm font-medium">NSFW Subtags Comfort</h5>
        {NSFW_SUBTAGS.map(([key, label]) => (
          <SwitchRow key={key} label={label} checked={prefs[key]} disabled={disabled} onChange={(on) => change({ [key]: on })} testId={`pref-${key}`} />
        ))}
      </Section>
      <Section title="DMs & Spam Filters">
        <RadioCards<DmFilter>
          name="DMs & Spam Filters"
          choices={DM_FILTER_CHOICES}
          value={prefs.dmFilter}
          disabled={disabled}
          onChange={(dmFilter) => change({ dmFilter })}
          testId="pref-dmFilter"
        />
      </Section>
      <Section title="Social Permissions">
        <SwitchRow label="Direct Messages" checked={prefs.allowDms} disabled={disabled} onChange={(on) => change({ allowDms: on })} testId="pref-allowDms" />
        <h5 className="text-sm font-medium">Friend Requests</h5>
        {FRIEND_REQUESTS.map(([key, label]) => (
          <SwitchRow key={key} label={label} checked={prefs[key]} disabled={disabled} onChange={(on) => change({ [key]: on })} testId={`pref-${key}`} />
        ))}
      </Section>
      <BlockedAccounts />
    </div>
  );
}

/** Ends the block on the central server; the caller drops the ids once it has. */
const endBlockOnServer = async (centralId: string): Promise<void> => {
  await authApi.delete(`/api/profile/block/${encodeURIComponent(centralId)}`);
};

/**
 * The blocked list of this device, one row per person however many ids they
 * are blocked by. "Unblock" ends the block on the central server first and
 * keeps the row when that fails.
 */
function BlockedAccounts() {
  const blockedUsers = useBlockedUsersStore((s) => s.blockedUsers);
  const linkedIds = useBlockedUsersStore((s) => s.linkedIds);
  const members = useMembersStore((s) => s.memberById);
  const friends = useFriendsStore((s) => s.friends);
  const conversations = useDirectChatStore((s) => s.conversations);
  const rows = useMemo(
    () => blockedRows(blockedPeople({ blockedUsers, linkedIds }), { members, friends, conversations }),
    [blockedUsers, linkedIds, members, friends, conversations],
  );
  const [pending, setPending] = useState<ReadonlySet<string>>(new Set());
  const [failed, setFailed] = useState<string | null>(null);

  const unblock = async (id: string, ids: readonly string[], name: string) => {
    setPending((p) => new Set([...p, id]));
    setFailed(null);
    try {
      await endBlockOnServer(id);
      useBlockedUsersStore.getState().unblockUser(id, ids);
    } catch (error) {
      console.warn('Failed to unblock user:', error);
      setFailed(`Failed to unblock ${name}`);
    } finally {
      setPending((p) => new Set([...p].filter((x) => x !== id)));
    }
  };

  return (
    <Section title="Blocked Accounts" description="You have control on if the users below should be unblocked." testId="blocked-accounts">
      {failed && (
        <p className="text-sm text-red-300" role="alert">
          {failed}
        </p>
      )}
      {rows.length === 0 ? (
        <p className="text-sm text-text-hint">No blocked users</p>
      ) : (
        <ul className="flex flex-col gap-2">
          {rows.map((row) => (
            <li key={row.id} className="flex items-center justify-between gap-4 rounded-md bg-bg-input/40 px-3 py-2" data-testid="blocked-account" data-user-id={row.id}>
              <span className="min-w-0 truncate text-sm font-medium text-text-primary">{row.name}</span>
              <button
                type="button"
                className="shrink-0 rounded bg-bg-hover px-3 py-1 text-sm text-text-primary hover:bg-bg-elevated disabled:opacity-50"
                disabled={pending.has(row.id)}
                onClick={() => void unblock(row.id, row.ids, row.name)}
              >
                Unblock
              </button>
            </li>
          ))}
        </ul>
      )}
    </Section>
  );
}
