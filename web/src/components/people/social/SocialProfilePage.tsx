import { lazy, Suspense, useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { AUTH_BASE } from '../../../api/config';
import { failureText, readFailure } from '../../../api/errors';
import { compositorClassOf } from '../../../lifecycle/bootRules';
import { desktopCall, hasDesktopMember } from '../../../lib/desktop';
import { isPlainObject, removeItem } from '../../../lib/storage';
import { safeUrl } from '../../../lib/safeUrl';
import { socialProfileConfigKey } from '../../../lib/storageKeys';
import {
  accountAgeBadge, accountYears, badgeRow, channelName, configBody, configFromForm, normaliseProfile, parseYoutubeChannel, STREAK_TIERS, streakValue, tierOf,
  VERIFY_POLL_MS, VERIFY_POLLS, YOUTUBE_TEXTS, type SocialForm, type UserProfile,
} from '../../../people';
import { useAuthStore } from '../../../auth/store';
import { useServerStore } from '../../../realms/store';
import { useUIStore } from '../../../layout/store';
import { Button, Select } from '../../ui';
import { Avatar } from '../Avatar';
import { BadgeChip, BadgeRow } from '../BadgeRow';
import { StreakEmblem } from '../StreakEmblem';
import { ownProfilePort } from './ports';
import { installVisualDebug, VISUAL_DEBUG_EVENT } from './visualDebug';

const ImageCropModal = lazy(() => import('../../ui/lazy').then((m) => ({ default: m.ImageCropModal })));

const THEMES = ['Amethyst', 'Midnight', 'Sakura', 'Emerald'] as const;
const BACKGROUNDS = [
  ['Cinematic', 'Balanced banner glow'],
  ['Glass', 'No blur, lighter panels'],
  ['Clear', 'Sharper banner focus'],
  ['Moody', 'Darker readable frame'],
] as const;
const EFFECTS = [
  ['None', 'No overlay effect'],
  ['Sparkle', 'Visible star glints'],
  ['Scanline', 'Tech texture overlay'],
  ['Halo', 'Strong profile glow'],
] as const;

const EMPTY_FORM: SocialForm = { favoriteRealmUrl: '', youtubeUrl: '', youtubeLabel: '', youtubeImage: '', youtubeBanner: '', youtubeVerified: false, twitchUrl: '' };

type PictureKind = 'avatar' | 'banner';
const KIND_TITLE: Record<PictureKind, string> = { avatar: 'Avatar', banner: 'Banner' };

/** The page's rendering label from the desktop's screen-share encoding answer. */
function richnessOf(answer: unknown, hasMember: boolean): string {
  const cls = compositorClassOf(hasMember, answer);
  return cls === 'compositor-browser' ? 'Browser rich' : cls === 'compositor-d3d11' ? 'D3D11 rich' : cls === 'compositor-vulkan' ? 'Vulkan safe' : 'Software safe';
}

function useRichness(): string {
  const [label, setLabel] = useState(() => (hasDesktopMember('getScreenShareVideoEncoding') ? 'Detecting' : 'Browser rich'));
  useEffect(() => {
    if (!hasDesktopMember('getScreenShareVideoEncoding')) return;
    let live = true;
    void desktopCall('getScreenShareVideoEncoding').then((answer) => live && setLabel(richnessOf(answer ?? null, true)));
    return () => {
      live = false;
    };
  }, []);
  return label;
}

function formOf(profile: UserProfile): SocialForm {
  const config = profile.socialProfileConfig;
  const yt = config?.links.find((l) => l.type === 'youtube');
  const tw = config?.links.find((l) => l.type === 'twitch');
  return {
    favoriteRealmUrl: config?.favoriteRealm?.url ?? '',
    youtubeUrl: yt?.url ?? '',
    youtubeLabel: yt?.label ?? '',
    youtubeImage: yt?.image ?? '',
    youtubeBanner: yt?.banner ?? '',
    youtubeVerified: yt?.verified ?? false,
    twitchUrl: tw?.url ?? '',
  };
}

const Field = ({ label, children }: { label: string; children: ReactNode }) => (
  <label className="flex flex-col gap-1 text-sm">
    <span className="text-xs font-semibold uppercase text-text-secondary">{label}</span>
    {children}
  </label>
);
const inputClass = 'rounded border border-border bg-bg-input px-2 py-1.5 text-sm text-text-primary';

/** The "Main Social Profile" page ("socialProfileEditor"): the own showcase, its editing and saving. */
export function SocialProfilePage() {
  const user = useAuthStore((s) => s.user);
  const registry = useServerStore((s) => s.servers);
  const close = useUIStore((s) => s.closeFullscreenView);
  const [port] = useState(ownProfilePort);
  const [readDebug] = useState(installVisualDebug);
  const [openedAt] = useState(() => Date.now());
  const base = port.central ? AUTH_BASE : (useAuthStore.getState().serverUrl ?? undefined);
  const [profile, setProfile] = useState<UserProfile | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [editing, setEditing] = useState(false);
  const [displayName, setDisplayName] = useState('');
  const [bio, setBio] = useState('');
  const [form, setForm] = useState<SocialForm>(EMPTY_FORM);
  const [message, setMessage] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [fetching, setFetching] = useState(false);
  const [verifying, setVerifying] = useState(false);
  const [cropping, setCropping] = useState<{ kind: PictureKind; file: File } | null>(null);
  const [uploading, setUploading] = useState(false);
  const [preset, setPreset] = useState({ theme: 'Amethyst', background: 'Cinematic', effect: 'None' });
  const [streakLabel, setStreakLabel] = useState<'Online Streak' | 'Highest Online Streak'>('Online Streak');
  const [debug, setDebug] = useState(readDebug);
  const richness = useRichness();
  const pollTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const userId = user ? String(user.id) : '';

  const apply = useCallback((raw: unknown) => {
    const next = normaliseProfile(raw, port.central ? 'central' : 'local');
    if (!next || !isPlainObject(raw)) return null;
    // a reply may carry only the fields it changed: only those are taken
    const sent = new Set(Object.keys(raw).map((k) => k.replace(/_([a-z])/g, (_, c: string) => c.toUpperCase())));
    const patch = Object.fromEntries(Object.entries(next).filter(([k]) => sent.has(k)));
    setProfile((prev) => (prev ? { ...prev, ...patch } : next));
    return patch as Partial<UserProfile>;
  }, [port]);

  useEffect(() => {
    let live = true;
    if (userId) removeItem(socialProfileConfigKey(userId));
    port.get('/api/profile/me').then(
      (raw) => {
        const loaded = normaliseProfile(raw, port.central ? 'central' : 'local');
        if (!live || !loaded) return;
        setProfile(loaded);
        setDisplayName(loaded.displayName ?? '');
        setBio(loaded.bio ?? '');
        setForm(formOf(loaded));
      },
      (err: unknown) => live && setLoadError(failureText(err, 'Failed to load your main social profile.')),
    );
    return () => {
      live = false;
    };
  }, [port, userId]);

  useEffect(() => {
    const t = setInterval(() => setStreakLabel((l) => (l === 'Online Streak' ? 'Highest Online Streak' : 'Online Streak')), 3200);
    return () => clearInterval(t);
  }, []);

  useEffect(() => {
    const on = () => setDebug(readDebug());
    window.addEventListener(VISUAL_DEBUG_EVENT, on);
    return () => window.removeEventListener(VISUAL_DEBUG_EVENT, on);
  }, [readDebug]);

  // polling ends with the page: a status answer that arrives after it is left schedules nothing
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
      if (pollTimer.current) clearTimeout(pollTimer.current);
    };
  }, []);

  const set = (patch: Partial<SocialForm>) => setForm((f) => ({ ...f, ...patch }));

  const save = async () => {
    if (!profile) return;
    setSaving(true);
    setMessage(null);
    try {
      const name = displayName.trim();
      const afterName = name ? await port.put('/api/profile/me/display-name', { displayName: name }) : await port.del('/api/profile/me/display-name');
      const named = apply(afterName);
      const config = configFromForm(form, registry, profile.socialProfileConfig?.favoriteRealm ?? null);
      const saved = await port.put('/api/profile/me', { bio: bio.trim(), socialProfileEnabled: true, socialProfileConfig: configBody(config) });
      const shown: UserProfile = { ...profile, ...named, ...apply(saved) };
      useAuthStore.getState().updateUser({
        avatar: shown.avatar ?? null,
        banner: shown.banner ?? null,
        bio: bio.trim(),
        displayName: name || null,
        socialProfileEnabled: true,
        socialProfileConfig: configBody(config),
      });
      if (userId) removeItem(socialProfileConfigKey(userId));
      setMessage('Main social profile saved.');
    } catch (err) {
      setMessage(failureText(err, 'Failed to save your main social profile.'));
    } finally {
      setSaving(false);
    }
  };

  const fetchYoutube = async () => {
    const channel = parseYoutubeChannel(form.youtubeUrl);
    if (!channel) return setMessage(YOUTUBE_TEXTS.invalidFetch);
    const filledName = !form.youtubeLabel.trim() && !!channel.label;
    set({ youtubeUrl: channel.canonical, ...(filledName ? { youtubeLabel: channel.label ?? '' } : {}) });
    setFetching(true);
    try {
      const reply = await port.get('/api/profile/social-metadata/youtube', { url: channel.canonical });
      const r = isPlainObject(reply) ? reply : {};
      const label = typeof r.label === 'string' ? r.label.trim() : '';
      const image = typeof r.image === 'string' ? r.image.trim() : '';
      const banner = typeof r.banner === 'string' ? r.banner.trim() : '';
      if (r.found === true && (label || image || banner)) {
        set({ ...(label ? { youtubeLabel: label } : {}), ...(image ? { youtubeImage: image } : {}), ...(banner ? { youtubeBanner: banner } : {}) });
        setMessage(banner ? YOUTUBE_TEXTS.bothLoaded : YOUTUBE_TEXTS.imageOnly);
      } else {
        setMessage(channel.label ? YOUTUBE_TEXTS.nameOnly : YOUTUBE_TEXTS.nothing);
      }
    } catch (err) {
      setMessage(readFailure(err).status === 404 ? YOUTUBE_TEXTS.unsupported : YOUTUBE_TEXTS.fetchFailed);
    } finally {
      setFetching(false);
    }
  };

  const verify = async () => {
    const channel = parseYoutubeChannel(form.youtubeUrl);
    if (!channel) return setMessage(YOUTUBE_TEXTS.invalidVerify);
    setVerifying(true);
    let reply: unknown;
    try {
      reply = await port.post('/api/profile/social-links/youtube/verify/start', { url: channel.canonical });
    } catch (err) {
      setVerifying(false);
      return setMessage(readFailure(err).status === 404 ? YOUTUBE_TEXTS.notAvailable : failureText(err, YOUTUBE_TEXTS.startFailed));
    }
    const r = isPlainObject(reply) ? reply : {};
    const authUrl = safeUrl(r.authUrl);
    const verificationId = typeof r.verificationId === 'string' || typeof r.verificationId === 'number' ? String(r.verificationId) : '';
    if (!authUrl || !verificationId) {
      setVerifying(false);
      return setMessage(YOUTUBE_TEXTS.startFailed);
    }
    if (hasDesktopMember('openExternal')) void desktopCall('openExternal', authUrl);
    else window.open(authUrl, '_blank', 'noopener,noreferrer');
    setMessage(YOUTUBE_TEXTS.finishSignIn);
    const poll = (count: number) => {
      if (!alive.current) return;
      pollTimer.current = setTimeout(() => {
        void port.get(`/api/profile/social-links/youtube/verify/${encodeURIComponent(verificationId)}/status`).then(
          (statusReply) => {
            const s = isPlainObject(statusReply) ? statusReply : {};
            if (s.status === 'verified') {
              const text = (k: string, fallback: string) => (typeof s[k] === 'string' && (s[k] as string).trim() ? (s[k] as string).trim() : fallback);
              setForm((f) => ({ ...f, youtubeUrl: text('url', f.youtubeUrl), youtubeLabel: text('label', f.youtubeLabel), youtubeImage: text('image', f.youtubeImage), youtubeBanner: text('banner', f.youtubeBanner), youtubeVerified: true }));
              setVerifying(false);
              return setMessage(YOUTUBE_TEXTS.verified);
            }
            if (s.status === 'failed' || s.expired === true) {
              setVerifying(false);
              return setMessage(typeof s.error === 'string' && s.error.trim() ? s.error : YOUTUBE_TEXTS.failed);
            }
            next(count);
          },
          () => next(count),
        );
      }, VERIFY_POLL_MS);
    };
    const next = (count: number) => {
      if (count + 1 >= VERIFY_POLLS) {
        setVerifying(false);
        return setMessage(YOUTUBE_TEXTS.pending);
      }
      poll(count + 1);
    };
    poll(0);
  };

  const upload = async (kind: PictureKind, file: File) => {
    setUploading(true);
    try {
      const body = new FormData();
      body.append(kind, file, file.name);
      apply(await port.post(`/api/profile/me/${kind}`, body));
      setMessage(`${KIND_TITLE[kind]} updated.`);
      setCropping(null);
    } catch (err) {
      setCropping(null);
      setMessage(failureText(err, `Failed to upload ${kind}.`));
    } finally {
      setUploading(false);
    }
  };

  const removePicture = async (kind: PictureKind) => {
    try {
      const reply = await port.del(`/api/profile/me/${kind}`);
      apply(reply);
      setProfile((p) => (p ? { ...p, [kind]: undefined } : p));
      setMessage(`${KIND_TITLE[kind]} removed.`);
    } catch {
      setMessage(`Failed to remove ${kind}.`);
    }
  };

  if (loadError) {
    return (
      <Frame onBack={close}>
        <p role="alert" className="text-danger">
          {loadError}
        </p>
      </Frame>
    );
  }
  if (!profile) {
    return (
      <Frame onBack={close}>
        <p className="text-text-hint">Loading...</p>
      </Frame>
    );
  }

  const years = accountYears(profile.centralJoinDate ?? profile.serverJoinDate, openedAt);
  const ageBadge = accountAgeBadge(years);
  const value = debug.profile ? debug.profileStreakDays : streakValue(profile, years);
  const listed = badgeRow({ ...profile, isBot: false, accountType: 'local' });
  const unlocked = STREAK_TIERS.filter((t) => value >= t.min);
  const shelf = [
    ...(profile.accountType === 'central' ? badgeRow({ isBot: false, accountType: 'central', badges: [] }) : []),
    ...(ageBadge ? [ageBadge] : []),
    ...listed,
  ].slice(0, 6);
  const tierRoom = Math.max(0, 6 - shelf.length);
  const shownTiers = unlocked.slice(-tierRoom || unlocked.length).slice(0, tierRoom).reverse();
  const lockedTiers = STREAK_TIERS.filter((t) => value < t.min).slice(0, Math.max(0, tierRoom - shownTiers.length));
  const badgeCount = profile.badges.length + (profile.accountType === 'central' ? 1 : 0) + (ageBadge ? 1 : 0);
  const config = profile.socialProfileConfig;
  const showcases = (config?.favoriteRealm ? 1 : 0) + (config?.links.length ?? 0);
  const banner = safeUrl(profile.banner, base);
  const favIcon = config?.favoriteRealm ? safeUrl(config.favoriteRealm.icon, config.favoriteRealm.url) : null;
  const favUrl = config?.favoriteRealm ? safeUrl(config.favoriteRealm.url) : null;

  const choosePicture = (kind: PictureKind) => (e: React.ChangeEvent<HTMLInputElement>) => {
    const file = e.target.files?.[0];
    e.target.value = '';
    if (file) setCropping({ kind, file });
  };

  return (
    <Frame onBack={close} richness={richness}>
      <div className="overflow-hidden rounded-lg bg-bg-deepest" data-theme-preset={preset.theme} data-background-preset={preset.background} data-effect-preset={preset.effect}>
        <div className="h-36 bg-accent/30">{banner && <img src={banner} alt="" className="h-36 w-full object-cover" />}</div>
        <div className="flex flex-col gap-2 px-4 pb-4">
          <div className="-mt-12 flex items-end justify-between gap-3">
            <Avatar src={profile.avatar} name={profile.username} size={96} baseUrl={base} className="border-4 border-bg-deepest" />
            <div className="flex flex-col items-center gap-1">
              <span className="text-[10px] font-bold uppercase text-text-secondary" data-testid="streak-label">
                {streakLabel}
              </span>
              <StreakEmblem days={value} />
            </div>
          </div>
          <div className="text-2xl font-bold" data-testid="social-name">
            {profile.displayName || profile.username}
          </div>
          {profile.accountType === 'central' && <p className="text-xs text-text-secondary">Uses Vantoria Central identity.</p>}
          <BadgeRow profile={profile} />
          {profile.bio && <p className="whitespace-pre-wrap text-sm">{profile.bio}</p>}
          <dl className="grid grid-cols-4 gap-2 text-center text-xs" data-testid="social-counters">
            {[
              ['Badges', badgeCount],
              ['Years', years],
              ['Showcases', showcases],
              ['Visibility', profile.socialProfileEnabled ? 'Public' : 'Hidden'],
            ].map(([k, v]) => (
              <div key={k} className="rounded bg-bg-sidebar p-2">
                <dt className="text-text-hint">{k}</dt>
                <dd className="font-bold">{v}</dd>
              </div>
            ))}
          </dl>
        </div>
      </div>

      <section className="flex flex-col gap-2" data-testid="badge-shelf">
        <h3 className="text-xs font-bold uppercase text-text-secondary">Total Badges Earned: {badgeCount + unlocked.length}</h3>
        <div className="flex flex-wrap items-center gap-2">
          {shelf.map((b) => (
            <BadgeChip key={b.id} badge={b} />
          ))}
          {shownTiers.map((t) => (
            <span key={t.label} title={t.label} className="rounded px-2 py-0.5 text-xs text-white" style={{ background: `linear-gradient(135deg, ${t.colours[0]}, ${t.colours[1]})` }}>
              {t.label}
            </span>
          ))}
          {lockedTiers.map((t) => (
            <span key={t.label} title={`${t.label} unlocks at ${t.min} days`} className="rounded bg-bg-hover px-2 py-0.5 text-xs text-text-hint opacity-60">
              🔒 {t.label}
            </span>
          ))}
        </div>
      </section>

      {(config?.favoriteRealm || config?.links.length) && (
        <section className="grid gap-2 sm:grid-cols-2" data-testid="showcase">
          {config?.favoriteRealm && (
            <div className="flex items-center gap-2 rounded bg-bg-sidebar p-3">
              {favIcon ? <img src={favIcon} alt="" className="h-10 w-10 rounded" /> : <span className="h-10 w-10 rounded bg-bg-hover" />}
              <div className="min-w-0">
                <div className="text-xs text-text-hint">Favorite Realm</div>
                <div className="truncate font-semibold">{config.favoriteRealm.name}</div>
                {favUrl && (
                  <button type="button" className="text-xs text-accent-ink" onClick={() => useUIStore.getState().openModal('externalLink', { url: favUrl })}>
                    Open
                  </button>
                )}
              </div>
            </div>
          )}
          {config?.links.map((link) => {
            const url = safeUrl(link.url);
            const image = safeUrl(link.image);
            return (
              <div key={link.type} className="flex items-center gap-2 rounded bg-bg-sidebar p-3">
                {image ? <img src={image} alt="" className="h-10 w-10 rounded-full" /> : <span className="flex h-10 w-10 items-center justify-center rounded-full bg-red-600 font-bold text-white">{link.type === 'youtube' ? 'YT' : 'T'}</span>}
                <div className="min-w-0">
                  <div className="text-xs text-text-hint">{link.type === 'youtube' ? 'YouTube' : 'Twitch'}</div>
                  <div className="truncate font-semibold">
                    {channelName(link)} {link.verified && <span title="Verified">✔</span>}
                  </div>
                  {url && (
                    <button type="button" className="text-xs text-accent-ink" onClick={() => useUIStore.getState().openModal('externalLink', { url })}>
                      {link.type === 'youtube' ? 'Open channel' : 'Open stream'}
                    </button>
                  )}
                </div>
              </div>
            );
          })}
        </section>
      )}

      {message && (
        <p role="status" className="rounded bg-bg-sidebar p-2 text-sm" data-testid="social-message">
          {message}
        </p>
      )}

      {!editing ? (
        <Button onClick={() => setEditing(true)}>Edit Social Profile</Button>
      ) : (
        <section className="flex flex-col gap-3 rounded-lg bg-bg-sidebar p-4" data-testid="social-form">
          <Field label="Display Name">
            <input className={inputClass} value={displayName} maxLength={32} placeholder={profile.username} onChange={(e) => setDisplayName(e.target.value.slice(0, 32))} />
          </Field>
          <Field label="Bio">
            <textarea className={inputClass} value={bio} maxLength={500} placeholder="Tell people what you are about." onChange={(e) => setBio(e.target.value.slice(0, 500))} />
          </Field>
          <div className="flex flex-wrap items-center gap-2">
            <label className="cursor-pointer rounded bg-bg-hover px-3 py-1.5 text-sm">
              Change Avatar
              <input type="file" accept="image/*" className="hidden" aria-label="Avatar file" onChange={choosePicture('avatar')} />
            </label>
            <Button size="sm" variant="secondary" disabled={!profile.avatar} onClick={() => void removePicture('avatar')}>
              Remove Avatar
            </Button>
            <label className="cursor-pointer rounded bg-bg-hover px-3 py-1.5 text-sm">
              Change Banner
              <input type="file" accept="image/*" className="hidden" aria-label="Banner file" onChange={choosePicture('banner')} />
            </label>
            <Button size="sm" variant="secondary" disabled={!profile.banner} onClick={() => void removePicture('banner')}>
              Remove Banner
            </Button>
          </div>
          <Field label="Favorite Realm">
            <Select className={inputClass} value={form.favoriteRealmUrl} onChange={(e) => set({ favoriteRealmUrl: e.target.value })}>
              <option value="">No favorite realm</option>
              {registry.map((e) => (
                <option key={e.url} value={e.url}>
                  {e.name || e.url}
                </option>
              ))}
              {form.favoriteRealmUrl && !registry.some((e) => e.url === form.favoriteRealmUrl) && <option value={form.favoriteRealmUrl}>{config?.favoriteRealm?.name ?? form.favoriteRealmUrl}</option>}
            </Select>
          </Field>
          <Field label="YouTube Channel URL">
            <input className={inputClass} value={form.youtubeUrl} onChange={(e) => set({ youtubeUrl: e.target.value, youtubeVerified: false })} />
          </Field>
          <div className="flex gap-2">
            <Button size="sm" variant="secondary" disabled={fetching} onClick={() => void fetchYoutube()}>
              {fetching ? 'Fetching...' : 'Fetch YouTube'}
            </Button>
            <Button size="sm" variant="secondary" disabled={verifying} onClick={() => void verify()}>
              {verifying ? 'Verifying...' : 'Verify Link'}
            </Button>
            {form.youtubeVerified && <span className="text-sm text-green-400">✔ Verified</span>}
          </div>
          <Field label="YouTube Channel Name">
            <input className={inputClass} value={form.youtubeLabel} onChange={(e) => set({ youtubeLabel: e.target.value })} />
          </Field>
          <Field label="Channel image URL">
            <input className={inputClass} value={form.youtubeImage} onChange={(e) => set({ youtubeImage: e.target.value })} />
          </Field>
          <Field label="Channel banner URL (manual for now)">
            <input className={inputClass} value={form.youtubeBanner} onChange={(e) => set({ youtubeBanner: e.target.value })} />
          </Field>
          <Field label="Twitch URL">
            <input className={inputClass} value={form.twitchUrl} onChange={(e) => set({ twitchUrl: e.target.value })} />
          </Field>
          <div className="grid grid-cols-3 gap-2">
            <Field label="Theme">
              <Select className={inputClass} value={preset.theme} onChange={(e) => (setPreset((p) => ({ ...p, theme: e.target.value })), setMessage(`${e.target.value} social theme preview applied.`))}>
                {THEMES.map((t) => (
                  <option key={t}>{t}</option>
                ))}
              </Select>
            </Field>
            <Field label="Background">
              <Select className={inputClass} value={preset.background} onChange={(e) => (setPreset((p) => ({ ...p, background: e.target.value })), setMessage(`${e.target.value} background preview applied.`))}>
                {BACKGROUNDS.map(([name, hint]) => (
                  <option key={name} value={name} title={hint}>
                    {name}
                  </option>
                ))}
              </Select>
            </Field>
            <Field label="Effect">
              <Select className={inputClass} value={preset.effect} onChange={(e) => (setPreset((p) => ({ ...p, effect: e.target.value })), setMessage(`${e.target.value} effect preview applied.`))}>
                {EFFECTS.map(([name, hint]) => (
                  <option key={name} value={name} title={hint}>
                    {name}
                  </option>
                ))}
              </Select>
            </Field>
          </div>
          <Button disabled={saving} onClick={() => void save()}>
            {saving ? 'Saving...' : 'Save Profile'}
          </Button>
        </section>
      )}

      {debug.profile && (
        <section className="flex flex-col gap-1 rounded border border-dashed border-border p-3 text-xs" data-testid="visual-debug">
          <strong>Profile Visual Debug</strong>
          <span>Badge Animation Debug</span>
          <input type="range" min={0} max={900} value={debug.profileStreakDays} aria-label="Streak days" onChange={(e) => (window as unknown as { vantoriavisualdebug: { setProfileStreakDays: (n: number) => void } }).vantoriavisualdebug.setProfileStreakDays(Number(e.target.value))} />
          <code>Console: vantoriavisualdebug.profile = false</code>
          <span>Tier: {tierOf(value).label}</span>
        </section>
      )}

      {cropping && (
        <Suspense fallback={null}>
          <ImageCropModal
            isOpen
            file={cropping.file}
            title={cropping.kind === 'avatar' ? 'Crop Avatar' : 'Crop Banner'}
            aspectRatio={cropping.kind === 'avatar' ? 1 : 8 / 3}
            outputWidth={cropping.kind === 'avatar' ? 512 : 1600}
            outputHeight={cropping.kind === 'avatar' ? 512 : 600}
            shape={cropping.kind === 'avatar' ? 'circle' : 'rect'}
            busy={uploading}
            onCancel={() => setCropping(null)}
            onConfirm={(file) => void upload(cropping.kind, file)}
          />
        </Suspense>
      )}
    </Frame>
  );
}

function Frame({ onBack, richness, children }: { onBack: () => void; richness?: string; children: ReactNode }) {
  return (
    <div className="flex h-full flex-col overflow-y-auto bg-bg-chat" data-testid="social-profile-page">
      <header className="flex h-12 shrink-0 items-center gap-3 border-b border-border px-4">
        <Button size="sm" variant="ghost" onClick={onBack}>
          Back
        </Button>
        <h1 className="flex-1 font-bold">Main Social Profile</h1>
        {richness && (
          <span className="text-xs text-text-hint" data-testid="render-richness">
            {richness}
          </span>
        )}
      </header>
      <div className="mx-auto flex w-full max-w-3xl flex-col gap-4 p-4">{children}</div>
    </div>
  );
}
