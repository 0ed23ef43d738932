import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { failureText } from '../../../api/errors';
import { AUTH_BASE } from '../../../api/config';
import { isPlainObject } from '../../../lib/storage';
import { safeUrl } from '../../../lib/safeUrl';
import { displayNameOf, elapsedDetailed, livePresenceOf, statusText, useBlockedUsersStore, type UserProfile } from '../../../people';
import { hasPermission, PERMISSIONS, usePermissionView } from '../../../permissions';
import { useAuthStore } from '../../../auth/store';
import { useServerStore } from '../../../realms/store';
import { useSettingsStore } from '../../../settings/store';
import { useUIStore } from '../../../layout/store';
import { openConversation } from '../../dms';
import { Button, DialogActions, Modal } from '../../ui';
import { Avatar } from '../Avatar';
import { BadgeRow } from '../BadgeRow';
import { BioText } from './BioText';
import { InvitePanel } from './InvitePanel';
import { loadViewerProfile, type LoadedProfile } from './load';
import { NicknameField, NoteField } from './PrivateFields';
import { centralPort, enc, realmPort } from './ports';
import { RolesSection } from './RolesSection';
import { BotSettings } from './BotSettings';

const BIO_MAX = 500;

/** The realm in view: its address and name (a central account's active realm, else the session's realm). */
function useRealmInView(): { url: string | null; name: string | null } {
  const central = useAuthStore((s) => s.user?.accountType === 'central');
  const sessionUrl = useAuthStore((s) => s.serverUrl);
  const sessionName = useAuthStore((s) => (typeof s.serverInfo?.name === 'string' ? s.serverInfo.name : null));
  const active = useServerStore((s) => s.activeServerUrl);
  const entryName = useServerStore((s) => s.servers.find((e) => e.url === s.activeServerUrl)?.name ?? null);
  return central ? { url: active, name: entryName } : { url: sessionUrl, name: sessionName };
}

const dateText = (seconds: number | undefined): string =>
  seconds === undefined ? 'Unknown' : new Date(seconds * 1000).toLocaleDateString('en-US', { year: 'numeric', month: 'long', day: 'numeric' });

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="flex flex-col gap-1">
      <h3 className="text-xs font-bold uppercase text-text-secondary">{title}</h3>
      {children}
    </section>
  );
}

interface ViewerTarget {
  userId: string;
  centralId: string | null;
}

function targetOf(data: unknown): ViewerTarget | null {
  if (!isPlainObject(data)) return null;
  const id = data.userId;
  const userId = typeof id === 'string' || typeof id === 'number' ? String(id) : '';
  if (!userId) return null;
  const c = data.centralId;
  return { userId, centralId: typeof c === 'string' && c ? c : null };
}

/** The "•••" menu: under its button, kept 8 px inside the window (above the button when there is no room below). */
function MoreMenu({ anchor, onClose, children }: { anchor: HTMLElement; onClose: () => void; children: ReactNode }) {
  const ref = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState<{ left: number; top: number }>({ left: 0, top: 0 });
  useLayoutEffect(() => {
    const measure = () => {
      const r = anchor.getBoundingClientRect();
      const h = ref.current?.offsetHeight ?? 0;
      const left = Math.min(Math.max(8, r.right - 224), window.innerWidth - 224 - 8);
      const below = r.bottom + 4;
      const top = below + h + 8 > window.innerHeight ? Math.max(8, r.top - 4 - h) : below;
      setPlace({ left, top });
    };
    measure();
    window.addEventListener('resize', measure);
    window.addEventListener('scroll', measure, true);
    const onDown = (e: MouseEvent) => {
      if (!ref.current?.contains(e.target as Node) && !anchor.contains(e.target as Node)) onClose();
    };
    document.addEventListener('mousedown', onDown);
    return () => {
      window.removeEventListener('resize', measure);
      window.removeEventListener('scroll', measure, true);
      document.removeEventListener('mousedown', onDown);
    };
  }, [anchor, onClose]);
  return (
    <div ref={ref} role="menu" className="fixed z-[70] flex w-56 flex-col rounded bg-bg-elevated p-1 shadow-lg" style={place}>
      {children}
    </div>
  );
}

const MenuItem = ({ onClick, children, danger = false }: { onClick: () => void; children: ReactNode; danger?: boolean }) => (
  <button type="button" role="menuitem" onClick={onClick} className={`rounded px-2 py-1.5 text-left text-sm hover:bg-bg-hover ${danger ? 'text-danger' : ''}`}>
    {children}
  </button>
);

/** The profile viewer ("profileView"): opened with `{userId}` (and the central id when known). */
export function ProfileViewerModal() {
  const open = useUIStore((s) => s.activeModal === 'profileView');
  const data = useUIStore((s) => (s.activeModal === 'profileView' ? s.modalData : null));
  const close = useUIStore((s) => s.closeModal);
  const target = targetOf(data);
  if (!open || !target) return null;
  return <ViewerFrame key={`${target.userId}|${target.centralId ?? ''}`} target={target} onClose={close} />;
}

function ViewerFrame({ target, onClose }: { target: ViewerTarget; onClose: () => void }) {
  const realm = useRealmInView();
  const centralSession = useAuthStore((s) => s.user?.accountType === 'central');
  const [forceCentral, setForceCentral] = useState(false);
  const centralContext = !realm.url || (centralSession && forceCentral);
  const title = centralContext ? 'Main Profile' : realm.name ? `Server Profile - ${realm.name}` : 'Server Profile';
  return (
    <Modal open onClose={onClose} title={title} className="max-w-xl">
      <ProfileBody target={target} onClose={onClose} forceCentral={forceCentral} setForceCentral={setForceCentral} />
    </Modal>
  );
}

function ProfileBody({ target, onClose, forceCentral, setForceCentral }: { target: ViewerTarget; onClose: () => void; forceCentral: boolean; setForceCentral: (on: boolean) => void }) {
  const user = useAuthStore((s) => s.user);
  const centralSession = user?.accountType === 'central';
  const realm = useRealmInView();
  const centralContext = !realm.url || (centralSession && forceCentral);
  const loadKey = `${target.userId}|${realm.url ?? ''}|${centralSession}|${forceCentral}`;
  const [result, setResult] = useState<{ key: string; loaded: LoadedProfile | null; error: string | null; bannerFailed: boolean } | null>(null);
  const current = result?.key === loadKey ? result : null;
  const loaded = current?.loaded ?? null;
  const error = current?.error ?? null;
  const bannerFailed = current?.bannerFailed ?? false;
  const setLoaded = (next: LoadedProfile) => setResult({ key: loadKey, loaded: next, error: null, bannerFailed });
  const setBannerFailed = (failed: boolean) => setResult((r) => (r && r.key === loadKey ? { ...r, bannerFailed: failed } : r));
  const [friendState, setFriendState] = useState<{ key: string; isFriend: boolean; pending: boolean } | null>(null);
  const [menuAnchor, setMenuAnchor] = useState<HTMLElement | null>(null);
  const [inviteOpen, setInviteOpen] = useState(false);
  const [unavailable, setUnavailable] = useState(false);
  const [copiedId, setCopiedId] = useState(false);
  const blocked = useBlockedUsersStore((s) => s.blockedUsers);
  const permissionView = usePermissionView();
  const fullProfileButton = useSettingsStore((s) => s.zibLabFullProfileButton);
  const [now, setNow] = useState(() => Date.now());

  useEffect(() => {
    const t = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(t);
  }, []);

  // a reply for a profile no longer shown is dropped
  useEffect(() => {
    let live = true;
    loadViewerProfile(target.userId, { realmActive: !!realm.url, centralSession, knownCentralId: target.centralId, forceCentral }, centralPort, realmPort).then(
      (next) => live && setResult({ key: loadKey, loaded: next, error: null, bannerFailed: false }),
      (err: unknown) => live && setResult({ key: loadKey, loaded: null, error: failureText(err, 'Failed to load profile'), bannerFailed: false }),
    );
    return () => {
      live = false;
    };
  }, [loadKey, target.userId, target.centralId, realm.url, centralSession, forceCentral]);

  const profile = loaded?.profile ?? null;
  const isCentralProfile = profile?.accountType === 'central';
  const profileCentralId = profile ? (loaded?.source === 'central' ? profile.id : (profile.centralId ?? null)) : null;
  const myIds = [user?.id, user?.serverUserId].filter((x) => x !== undefined && x !== null).map(String);
  const own = !!profile && (myIds.includes(profile.id) || (profileCentralId !== null && centralSession && profileCentralId === String(user?.id)));
  const friend = friendState && friendState.key === `${loadKey}|${profileCentralId}` ? friendState : { isFriend: false, pending: false };
  const setFriend = (f: { isFriend: boolean; pending: boolean }) => setFriendState({ key: `${loadKey}|${profileCentralId}`, ...f });
  const isBlocked = (profileCentralId !== null && blocked.has(profileCentralId)) || (!!profile && blocked.has(profile.id));

  // friend state of another central profile
  useEffect(() => {
    if (!profileCentralId || own || !centralSession || !isCentralProfile) return;
    let live = true;
    void (async () => {
      try {
        const [list, requests] = await Promise.all([centralPort.get('/api/friends'), centralPort.get('/api/friends/requests')]);
        if (!live) return;
        const ids = (Array.isArray(list) ? list : []).map((f) => (isPlainObject(f) ? String(f.id ?? f.friend_id ?? f.user_id ?? '') : String(f)));
        const outgoing = isPlainObject(requests) && Array.isArray(requests.outgoing) ? requests.outgoing : [];
        setFriendState({ key: `${loadKey}|${profileCentralId}`, isFriend: ids.includes(profileCentralId), pending: outgoing.some((r) => isPlainObject(r) && String(r.to_user_id) === profileCentralId) });
      } catch {
        // no friend state
      }
    })();
    return () => {
      live = false;
    };
  }, [loadKey, profileCentralId, own, centralSession, isCentralProfile]);

  if (error) return <p className="py-6 text-center text-danger" role="alert">{error}</p>;
  if (!profile || !loaded) return <p className="py-6 text-center text-text-hint">Loading...</p>;

  const base = loaded.source === 'central' ? AUTH_BASE : (realm.url ?? undefined);
  const centralBanner = loaded.central ? safeUrl(loaded.central.banner, AUTH_BASE) : null;
  const ownBanner = safeUrl(profile.banner, base);
  const banner = ownBanner && !bannerFailed ? ownBanner : centralBanner && centralBanner !== ownBanner ? centralBanner : null;

  const ids = [profile.id, profileCentralId, target.userId].filter((x): x is string => !!x);
  const live = livePresenceOf(ids);
  const status = live ? live.status : profile.status || 'invisible';
  const clients = live?.clients ?? profile.clients;
  const customStatus = live && live.customStatusText !== undefined ? live.customStatusText : profile.customStatusText;
  const activityType = live && live.activityType !== undefined ? live.activityType : profile.activityType;
  const activityText = live && live.activityText !== undefined ? live.activityText : profile.activityText;
  const activityStartedAt = live && live.activityStartedAt !== undefined ? live.activityStartedAt : profile.activityStartedAt;
  const mobile = clients.includes('mobile');
  const shownStatus = statusText(status);

  const name = displayNameOf(profile.id, profile.username, profile.displayName);
  const showHandle = name !== profile.username;
  const canManageRoles = !!realm.url && !centralContext && hasPermission(permissionView.permissions as Parameters<typeof hasPermission>[0], PERMISSIONS.MANAGE_ROLES);

  const message = () => {
    onClose();
    void openConversation({ userId: profileCentralId ?? profile.id, username: profile.username, avatar: profile.avatar ?? null });
  };
  const sendFriend = async () => {
    try {
      await centralPort.post('/api/friends/request', { username: profile.username });
      setFriend({ isFriend: false, pending: true });
    } catch {
      // unchanged
    }
  };
  const removeFriend = async () => {
    if (!profileCentralId) return;
    try {
      await centralPort.del(`/api/friends/${enc(profileCentralId)}`);
      setFriend({ isFriend: false, pending: false });
    } catch {
      // unchanged
    }
  };
  const toggleBlock = async () => {
    setMenuAnchor(null);
    const centralId = profileCentralId;
    if (!centralId) return;
    const store = useBlockedUsersStore.getState();
    try {
      if (isBlocked) {
        await centralPort.del(`/api/profile/block/${enc(centralId)}`);
        store.unblockUser(centralId, [profile.id]);
      } else {
        await centralPort.post(`/api/profile/block/${enc(centralId)}`);
        // blocked by both ids, kept together: realms know the user by the realm id
        store.blockUser(centralId, [profile.id]);
      }
    } catch {
      // unchanged
    }
  };
  const copyId = async () => {
    setMenuAnchor(null);
    try {
      await navigator.clipboard.writeText(profile.id);
      setCopiedId(true);
    } catch {
      // nothing copied
    }
  };

  const showFullProfile = !own && isCentralProfile && !centralContext && !isBlocked && fullProfileButton;
  const nowSeconds = now / 1000;
  const infractions = profile.ongoingInfractions.filter((i) => i.expiresAt !== null && i.expiresAt > nowSeconds);

  return (
    <div className="flex flex-col gap-4" data-testid="profile-viewer">
      <div className="overflow-hidden rounded-lg bg-bg-deepest">
        <div className="h-24 bg-accent/30">
          {banner && <img src={banner} alt="" className="h-24 w-full object-cover" onError={() => setBannerFailed(true)} />}
        </div>
        <div className="flex flex-col gap-1 px-4 pb-3">
          <div className="-mt-10 flex items-end gap-3">
            <Avatar src={profile.avatar} name={profile.username || name} size={80} baseUrl={base} className="border-4 border-bg-deepest" />
            <div className="flex flex-wrap items-center gap-2">
              <Button size="sm" onClick={message}>
                Message
              </Button>
              {own && isCentralProfile && (
                <Button size="sm" variant="secondary" onClick={() => useUIStore.getState().openFullscreenView('socialProfileEditor')}>
                  View Social Profile
                </Button>
              )}
              {showFullProfile && (
                <Button size="sm" variant="secondary" onClick={() => (profile.socialProfileEnabled ? setForceCentral(true) : setUnavailable(true))}>
                  View Full Profile <span className="rounded bg-accent/30 px-1 text-[10px]">Zib Lab</span>
                </Button>
              )}
              {!own && isCentralProfile && centralSession && !isBlocked &&
                (friend.isFriend ? (
                  <Button size="sm" variant="secondary" onClick={() => void removeFriend()}>
                    Remove Friend
                  </Button>
                ) : friend.pending ? (
                  <Button size="sm" variant="secondary" disabled>
                    Request Sent
                  </Button>
                ) : (
                  <Button size="sm" variant="secondary" onClick={() => void sendFriend()}>
                    Add Friend
                  </Button>
                ))}
              <button type="button" aria-label="More" className="rounded bg-bg-hover px-2 py-1 text-sm" onClick={(e) => setMenuAnchor(menuAnchor ? null : e.currentTarget)}>
                •••
              </button>
            </div>
          </div>
          <div className="flex flex-wrap items-center gap-2">
            <span className="text-xl font-bold" data-testid="profile-name">
              {name}
            </span>
            {profile.isOwner && !centralContext && (
              <span title="Owner" aria-label="Owner">
                👑
              </span>
            )}
            {profile.isBot ? <span className="rounded bg-purple-500/30 px-1 text-[10px] font-bold">BOT</span> : isCentralProfile && profile.verified && <span title="Verified">✔</span>}
            {showHandle && (
              <span className="text-sm text-text-secondary" data-testid="profile-handle">
                @{profile.username}
              </span>
            )}
            {profile.pronouns && <span className="text-xs text-text-hint">{profile.pronouns}</span>}
          </div>
          <div className="flex items-center gap-1 text-sm" data-testid="profile-status">
            <span aria-hidden className={`h-2.5 w-2.5 rounded-full ${shownStatus === 'Online' ? 'bg-green-500' : shownStatus === 'Away' ? 'bg-yellow-500' : shownStatus === 'Sleeping' ? 'bg-indigo-400' : 'bg-gray-500'}`} />
            <span>{shownStatus}</span>
            {mobile && (
              <span title={`${shownStatus} (mobile)`} aria-label={`${shownStatus} (mobile)`}>
                📱
              </span>
            )}
          </div>
          {activityType === 'Playing' && activityText ? (
            <div className="rounded bg-bg-sidebar p-2 text-sm" data-testid="game-card">
              <div className="text-xs font-bold uppercase text-text-secondary">Playing a game</div>
              <div className="font-semibold">{activityText}</div>
              <div className="text-xs text-text-hint">{activityStartedAt ? elapsedDetailed(activityStartedAt, now) : 'Active now'}</div>
            </div>
          ) : customStatus ? (
            <div className="text-sm text-text-secondary">{customStatus}</div>
          ) : activityType && activityText ? (
            <div className="text-sm text-text-secondary">
              {activityType} {activityText}
              {activityStartedAt ? ` • ${elapsedDetailed(activityStartedAt, now)}` : ''}
            </div>
          ) : null}
          <BadgeRow profile={profile} />
        </div>
      </div>

      {menuAnchor && (
        <MoreMenu anchor={menuAnchor} onClose={() => setMenuAnchor(null)}>
          {!centralContext && isCentralProfile && centralSession && <MenuItem onClick={() => (setMenuAnchor(null), setForceCentral(true))}>View Main Profile</MenuItem>}
          {centralContext && !!realm.url && isCentralProfile && <MenuItem onClick={() => (setMenuAnchor(null), setForceCentral(false))}>View Server Profile</MenuItem>}
          {!own && <MenuItem onClick={() => (setMenuAnchor(null), setInviteOpen(true))}>Invite to Server</MenuItem>}
          {!own && profileCentralId && centralSession && (
            <MenuItem danger={!isBlocked} onClick={() => void toggleBlock()}>
              {isBlocked ? 'Unblock User' : 'Block User'}
            </MenuItem>
          )}
          <MenuItem onClick={() => void copyId()}>{copiedId ? 'Copied!' : 'Copy User ID'}</MenuItem>
        </MoreMenu>
      )}

      {inviteOpen && <InvitePanel />}

      <BioSection profile={profile} own={own} central={centralContext || (isCentralProfile && centralSession)} onSaved={(bio) => setLoaded({ ...loaded, profile: { ...profile, bio } })} key={`bio|${loadKey}`} />

      <Section title="Member since">
        <dl className="grid grid-cols-[auto_1fr] gap-x-3 text-sm" data-testid="member-since">
          {!centralContext && (
            <>
              <dt className="text-text-secondary">{realm.name || 'This Server'}</dt>
              <dd>{dateText(profile.serverJoinDate)}</dd>
            </>
          )}
          {isCentralProfile && (
            <>
              <dt className="text-text-secondary">Vantoria Central</dt>
              <dd>{dateText(profile.centralJoinDate)}</dd>
            </>
          )}
        </dl>
      </Section>

      {infractions.length > 0 && (
        <Section title="Ongoing Infractions">
          {infractions.map((i, n) => (
            <p key={n} className="text-sm text-danger">
              ({i.label || 'Limited Account'}) expires {dateText(i.expiresAt ?? undefined)}
            </p>
          ))}
        </Section>
      )}

      {(!centralContext || (centralSession && isCentralProfile && !own)) && (
        <RolesSection key={`roles|${loadKey}`} userId={profile.id} centralId={profileCentralId} privateContext={centralContext} canManage={canManageRoles} />
      )}

      {!own && profile.isBot && profile.botId && !centralContext && <BotSettings botId={profile.botId} requestedScopes={profile.botRequestedScopes} />}

      {!own && centralSession && <NoteField noteKey={profileCentralId ?? profile.id} />}
      {!own && !centralContext && <NicknameField userId={profile.id} />}

      <Modal open={unavailable} onClose={() => setUnavailable(false)} title="Full Profile Unavailable">
        <p className="text-sm">This user has not enabled or customized their Main Social Profile yet.</p>
        <DialogActions>
          <Button onClick={() => setUnavailable(false)}>OK</Button>
        </DialogActions>
      </Modal>
    </div>
  );
}

function BioSection({ profile, own, central, onSaved }: { profile: UserProfile; own: boolean; central: boolean; onSaved: (bio: string) => void }) {
  const [editing, setEditing] = useState(false);
  const [text, setText] = useState(profile.bio ?? '');
  const cancelled = useRef(false);
  const bio = profile.bio ?? '';
  const save = async () => {
    if (cancelled.current) {
      cancelled.current = false;
      return;
    }
    setEditing(false);
    const next = text.trim();
    if (next === bio) return;
    try {
      await (central ? centralPort : realmPort).put('/api/profile/me', { bio: next });
      onSaved(next);
    } catch {
      setText(bio);
    }
  };
  return (
    <Section title="About Me">
      {own && editing ? (
        <div className="flex flex-col gap-1">
          <textarea
            aria-label="Bio"
            autoFocus
            className="min-h-[64px] rounded bg-bg-input px-2 py-1 text-sm"
            value={text}
            maxLength={BIO_MAX}
            onChange={(e) => setText(e.target.value.slice(0, BIO_MAX))}
            onBlur={() => void save()}
          />
          <div className="flex items-center justify-between text-[10px] text-text-hint">
            <span>
              {text.length}/{BIO_MAX} characters
            </span>
            <button
              type="button"
              className="text-xs"
              onMouseDown={() => {
                cancelled.current = true;
                setText(bio);
                setEditing(false);
              }}
            >
              Cancel
            </button>
          </div>
        </div>
      ) : (
        <div
          className={`whitespace-pre-wrap break-words text-sm ${own ? 'cursor-text rounded hover:bg-bg-hover' : ''}`}
          data-testid="profile-bio"
          onClick={own ? () => (setText(bio), setEditing(true)) : undefined}
        >
          {bio ? <BioText text={bio} needsModifier={own} /> : <span className="text-text-hint">{own ? 'Click to add a bio...' : 'No bio set.'}</span>}
        </div>
      )}
    </Section>
  );
}
