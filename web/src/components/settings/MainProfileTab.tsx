import { useEffect, useRef, useState, type ChangeEvent } from 'react';
import { ProfileImageCrop } from './ProfileImageCrop';
import type { AxiosInstance } from 'axios';
import { useTranslation } from 'react-i18next';
import { authApi, resolveCentralMediaUrl } from '../../api/central';
import { failureText } from '../../api/errors';
import { createApi } from '../../api/realm';
import { GameIcon } from '../activity';
import { compactElapsed, readSnapshot, writeSnapshot } from '../../gameActivity';
import { removeSnapshot, writePresenceActivity } from '../../gameActivity/activity';
import { useGameActivityDetectorStore } from '../../gameActivity/detector';
import { mirrorToOtherRealms, type MirroredChange } from '../../gameActivity/realmMirror';
import { useMembersStore } from '../../members/store';
import { useAuthStore, type SessionUser } from '../../auth/store';
import { Avatar } from '../people';
import { Button, Select } from '../ui';
import { Section } from './kit';
import {
  ACTIVITY_CHOICES,
  ACTIVITY_TEXT_MAX,
  BIO_MAX,
  DISPLAY_NAME_MAX,
  editorAtOpening,
  IMAGE_ACCEPT,
  IMAGE_MAX_BYTES,
  readProfileReply,
  saveActivityEditor,
  type ActivityEditor,
  type EditorType,
  type ProfileReply,
} from './profileEditor';


type ImageKind = 'avatar' | 'banner';

const CROP_TITLE: Record<ImageKind, string> = { avatar: 'Crop Avatar', banner: 'Crop Banner' };

const STATUS_CHOICES = [
  { label: 'Online', status: 'online' },
  { label: 'Away', status: 'away' },
  { label: 'Offline', status: 'invisible' },
] as const;

const inputClass = 'w-full rounded border border-border bg-bg-input px-3 py-2 text-sm';

/** The profile's home server: central for a central account, the user's realm for a local one. */
function homeClient(user: SessionUser | null): AxiosInstance {
  return user?.accountType === 'central' ? authApi : createApi();
}

/** The session user and, for a local account, its online-list entry take the changed fields. */
function applyToSession(fields: Partial<SessionUser>): void {
  const auth = useAuthStore.getState();
  const user = auth.user;
  if (!user) return;
  auth.updateUser(fields);
  if (user.accountType === 'central') {
    const presence: Parameters<typeof writePresenceActivity>[1] | null =
      'activityType' in fields ? { activityType: fields.activityType ?? null, activityText: fields.activityText ?? null, activityStartedAt: fields.activityStartedAt ?? null } : null;
    if (presence) writePresenceActivity(user.id, presence.activityType ? presence : null);
  } else {
    // a central account's online entry follows the realm's answers to the published presence
    useMembersStore.getState().updateOnlineUser(user.id, fields as Record<string, unknown>);
  }
}

/** The reply's profile fields that the session user keeps. */
function sessionFieldsOf(p: ProfileReply): Partial<SessionUser> {
  const out: Partial<SessionUser> = {};
  for (const key of ['avatar', 'banner', 'bio', 'displayName', 'customStatusText', 'activityType', 'activityText', 'activityStartedAt', 'status'] as const) {
    if (p[key] !== undefined) (out as Record<string, unknown>)[key] = p[key];
  }
  return out;
}

/** The part of a saved activity change that the realms keep a copy of. */
function mirroredOf(user: Partial<SessionUser>): MirroredChange {
  const change: MirroredChange = {};
  if (user.customStatusText !== undefined) change.customStatusText = user.customStatusText ?? null;
  if (user.activityType !== undefined)
    change.activity = { activityType: user.activityType ?? null, activityText: user.activityText ?? null, activityStartedAt: user.activityStartedAt ?? null };
  return change;
}

type Load = { state: 'loading' } | { state: 'failed'; error: string } | { state: 'loaded'; profile: ProfileReply };

export function MainProfileTab() {
  const { t } = useTranslation();
  const user = useAuthStore((s) => s.user);
  const central = user?.accountType === 'central';
  const detector = useGameActivityDetectorStore((s) => s.detectorState);
  const effectiveStart = useGameActivityDetectorStore((s) => s.effectiveGameStartedAt);
  const gameIconUrl = useGameActivityDetectorStore((s) => s.gameIconUrl);
  const detectedGame = detector.status === 'active' && detector.activity?.activityType && detector.activity.activityText ? detector.activity : null;
  const [load, setLoad] = useState<Load>({ state: 'loading' });
  const [displayName, setDisplayName] = useState('');
  const [bio, setBio] = useState('');
  const [editor, setEditor] = useState<ActivityEditor>({ type: '', text: '' });
  const [errors, setErrors] = useState<Record<string, string | null>>({});
  const [busy, setBusy] = useState<string | null>(null);
  const [cropping, setCropping] = useState<{ kind: ImageKind; file: File } | null>(null);
  const [now, setNow] = useState(() => Date.now());
  const avatarInput = useRef<HTMLInputElement>(null);
  const bannerInput = useRef<HTMLInputElement>(null);
  const userId = user?.id;

  const setError = (key: string, text: string | null) => setErrors((e) => ({ ...e, [key]: text }));

  useEffect(() => {
    let live = true;
    const signedIn = useAuthStore.getState().user;
    homeClient(signedIn)
      .get('/api/profile/me')
      .then(
        ({ data }) => {
          if (!live) return;
          const profile = readProfileReply(data);
          const current = useAuthStore.getState().user;
          const game = useGameActivityDetectorStore.getState().detectorState;
          const active = game.status === 'active' && game.activity ? game.activity : null;
          setDisplayName(profile.displayName ?? '');
          setBio(profile.bio ?? '');
          setEditor(editorAtOpening(profile, active, current ? readSnapshot('manual', current.id) : null));
          setLoad({ state: 'loaded', profile });
          applyToSession(sessionFieldsOf(profile));
        },
        (error: unknown) => live && setLoad({ state: 'failed', error: failureText(error, 'Failed to load profile') }),
      );
    return () => {
      live = false;
    };
  }, []);

  // the detected game's running time
  useEffect(() => {
    if (!detectedGame) return;
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [detectedGame]);

  if (load.state === 'loading') return <p className="text-sm text-text-hint">Loading profile...</p>;
  if (load.state === 'failed') return <p className="text-sm text-danger" role="alert">{load.error}</p>;

  const profile = load.profile;
  const replaceProfile = (reply: unknown) => {
    const p = readProfileReply(reply);
    setLoad({ state: 'loaded', profile: { ...profile, ...p } });
    applyToSession(sessionFieldsOf(p));
    return p;
  };
  const client = () => homeClient(useAuthStore.getState().user);
  const run = async (key: string, action: () => Promise<void>) => {
    setBusy(key);
    setError(key, null);
    try {
      await action();
    } finally {
      setBusy(null);
    }
  };

  const saveDisplayName = () =>
    run('displayName', async () => {
      const name = displayName.trim();
      try {
        const { data } = name === '' ? await client().delete('/api/profile/me/display-name') : await client().put('/api/profile/me/display-name', { displayName: name });
        const p = replaceProfile({ displayName: name === '' ? null : name, ...(typeof data === 'object' ? data : {}) });
        setDisplayName(p.displayName ?? '');
      } catch (error) {
        setError('displayName', failureText(error, name === '' ? 'Failed to clear display name' : 'Failed to save display name'));
      }
    });

  const saveBio = () =>
    run('bio', async () => {
      try {
        const { data } = await client().put('/api/profile/me', { bio });
        replaceProfile({ bio, ...(typeof data === 'object' ? data : {}) });
      } catch (error) {
        setError('bio', failureText(error, 'Failed to save bio'));
      }
    });

  const saveActivity = () =>
    run('activity', async () => {
      const id = useAuthStore.getState().user?.id;
      const http = client();
      const result = await saveActivityEditor(editor, { gameActive: detectedGame !== null, nowMs: Date.now() }, {
        putActivity: async (body) => (await http.put('/api/profile/me/activity', body)).data,
        deleteActivity: async () => (await http.delete('/api/profile/me/activity')).data,
        putCustomStatus: async (text) => (await http.put('/api/profile/me/custom-status', { customStatusText: text })).data,
        deleteCustomStatus: async () => (await http.delete('/api/profile/me/custom-status')).data,
      });
      if ('failed' in result) {
        setError('activity', result.failed);
        return;
      }
      if (id !== undefined && result.manual === null) removeSnapshot('manual', id);
      else if (id !== undefined && result.manual) writeSnapshot('manual', id, result.manual);
      if (Object.keys(result.user).length > 0) {
        setLoad({ state: 'loaded', profile: { ...profile, ...result.user } });
        applyToSession(result.user);
        if (useAuthStore.getState().user?.accountType === 'central') void mirrorToOtherRealms(mirroredOf(result.user));
      }
      setEditor(result.editor);
      setError('activity', result.error);
    });

  const saveStatus = (status: string) =>
    run('status', async () => {
      try {
        const { data } = await client().put('/api/profile/me/status', { status });
        replaceProfile({ status, ...(typeof data === 'object' && data !== null ? { status: (data as { status?: unknown }).status ?? status } : {}) });
        if (useAuthStore.getState().user?.accountType === 'central') void mirrorToOtherRealms({ status });
      } catch {
        // the shown status stays as it was
      }
    });

  const upload = (kind: ImageKind, file: File) =>
    run(kind, async () => {
      if (file.size > IMAGE_MAX_BYTES) {
        setCropping(null);
        setError(kind, t('settingsContent.profileImageTooLarge'));
        return;
      }
      const form = new FormData();
      form.append(kind, file);
      try {
        const { data } = await client().post(`/api/profile/me/${kind}`, form, { headers: { 'Content-Type': 'multipart/form-data' } });
        replaceProfile(data);
        setCropping(null);
      } catch (error) {
        setCropping(null);
        setError(kind, failureText(error, `Failed to upload ${kind}`));
      }
    });

  const removeImage = (kind: ImageKind) =>
    run(kind, async () => {
      try {
        const { data } = await client().delete(`/api/profile/me/${kind}`);
        replaceProfile({ [kind]: null, ...(typeof data === 'object' ? data : {}) });
      } catch (error) {
        setError(kind, failureText(error, `Failed to remove ${kind}`));
      }
    });

  const chooseFile = (kind: ImageKind) => (e: ChangeEvent<HTMLInputElement>) => {
    const file = e.target.files?.[0];
    e.target.value = '';
    if (file) setCropping({ kind, file });
  };

  const imageUrl = (src: string | null | undefined) => (central ? resolveCentralMediaUrl(src) : (src ?? null));
  const username = user?.username ?? 'Unknown User';
  const status = profile.status ?? user?.status ?? 'online';
  const choice = ACTIVITY_CHOICES.find((c) => c.value === editor.type) ?? ACTIVITY_CHOICES[0];
  const manualMode = detectedGame !== null;
  const errorLine = (key: string) =>
    errors[key] ? (
      <p className="text-sm text-danger" role="alert" data-testid={`profile-error-${key}`}>
        {errors[key]}
      </p>
    ) : null;

  return (
    <div className="flex flex-col" data-testid="main-profile">
      <Section title="My Account">
        <div className="flex items-center gap-4">
          <Avatar src={imageUrl(profile.avatar)} name={username} size={80} />
          <div className="flex flex-col gap-1">
            <span className="font-semibold" data-testid="profile-username">{username}</span>
            <span className="text-xs text-text-hint">{`${user?.accountType ?? 'local'} Account`}</span>
            <div className="flex gap-2">
              <Button size="sm" disabled={busy === 'avatar'} onClick={() => avatarInput.current?.click()}>
                Change Avatar
              </Button>
              {profile.avatar && (
                <Button size="sm" variant="ghost" disabled={busy === 'avatar'} onClick={() => void removeImage('avatar')}>
                  Remove Avatar
                </Button>
              )}
            </div>
            <span className="text-xs text-text-hint">10MB max, PNG/JPG/WebP/GIF</span>
          </div>
        </div>
        <input ref={avatarInput} type="file" accept={IMAGE_ACCEPT} className="hidden" data-testid="profile-avatar-file" onChange={chooseFile('avatar')} />
        {errorLine('avatar')}
        <div className="flex flex-col gap-2">
          <div className="h-24 w-full overflow-hidden rounded bg-bg-deepest" data-testid="profile-banner">
            {profile.banner && <img src={imageUrl(profile.banner) ?? undefined} alt="" className="h-full w-full object-cover" />}
          </div>
          <div className="flex gap-2">
            <Button size="sm" disabled={busy === 'banner'} onClick={() => bannerInput.current?.click()}>
              Upload Banner
            </Button>
            {profile.banner && (
              <Button size="sm" variant="ghost" disabled={busy === 'banner'} onClick={() => void removeImage('banner')}>
                Remove Banner
              </Button>
            )}
          </div>
          <input ref={bannerInput} type="file" accept={IMAGE_ACCEPT} className="hidden" data-testid="profile-banner-file" onChange={chooseFile('banner')} />
          {errorLine('banner')}
        </div>
      </Section>

      <Section title="Display Name" description="Leave blank to use username">
        <div className="flex items-center gap-2">
          <input
            className={inputClass}
            aria-label="Display Name"
            value={displayName}
            maxLength={DISPLAY_NAME_MAX}
            placeholder={username}
            onChange={(e) => setDisplayName(e.target.value.slice(0, DISPLAY_NAME_MAX))}
          />
          <span className="text-xs text-text-hint" data-testid="display-name-count">{`${displayName.length}/${DISPLAY_NAME_MAX}`}</span>
          <Button size="sm" disabled={busy === 'displayName'} onClick={() => void saveDisplayName()}>
            Save
          </Button>
        </div>
        <span className="text-xs text-text-hint" data-testid="profile-shown-name">{profile.displayName || username}</span>
        {errorLine('displayName')}
      </Section>

      <Section title="Bio">
        <textarea className={inputClass} aria-label="Bio" rows={4} value={bio} maxLength={BIO_MAX} placeholder="Tell us about yourself..." onChange={(e) => setBio(e.target.value.slice(0, BIO_MAX))} />
        <div className="flex items-center justify-between">
          <span className="text-xs text-text-hint" data-testid="bio-count">{`${bio.length}/${BIO_MAX}`}</span>
          <Button size="sm" disabled={busy === 'bio'} onClick={() => void saveBio()}>
            Save Bio
          </Button>
        </div>
        {errorLine('bio')}
      </Section>

      {detectedGame && (
        <Section title="Game Activity" testId="game-activity-card">
          <div className="flex items-center gap-3">
            <GameIcon url={gameIconUrl} size={40} />
            <span>
              <strong>{detectedGame.activityType}</strong> {detectedGame.activityText}
              {(detectedGame.activityStartedAt ?? effectiveStart) !== null && ` • ${compactElapsed((detectedGame.activityStartedAt ?? effectiveStart)!, now)}`}
            </span>
          </div>
          <p className="text-xs text-text-hint">Game Activity is detected separately and does not replace the manual Activity editor below.</p>
        </Section>
      )}

      <Section title={manualMode ? 'Manual Activity' : 'Activity'} testId="activity-editor">
        <div className="flex gap-2">
          <Select
            className={`${inputClass} w-40`}
            aria-label="Activity type"
            value={editor.type}
            onChange={(e) => setEditor((ed) => ({ ...ed, type: e.target.value as EditorType }))}
          >
            {ACTIVITY_CHOICES.map((c) => (
              <option key={c.value} value={c.value}>
                {c.label}
              </option>
            ))}
          </Select>
          {editor.type !== '' && (
            <input
              className={inputClass}
              aria-label="Activity text"
              value={editor.text}
              maxLength={ACTIVITY_TEXT_MAX}
              placeholder={choice.placeholder}
              onChange={(e) => setEditor((ed) => ({ ...ed, text: e.target.value.slice(0, ACTIVITY_TEXT_MAX) }))}
            />
          )}
        </div>
        {editor.type === '' ? (
          <p className="text-xs text-text-hint">Choose None and save to clear your manual activity.</p>
        ) : (
          <span className="text-xs text-text-hint">{`${editor.text.length}/${ACTIVITY_TEXT_MAX}`}</span>
        )}
        <div>
          <Button size="sm" disabled={busy === 'activity'} onClick={() => void saveActivity()}>
            {manualMode ? 'Save Manual Activity' : 'Save Activity'}
          </Button>
        </div>
        {errorLine('activity')}
      </Section>

      <Section title="Status">
        <div className="flex flex-wrap items-center gap-2" role="group" aria-label="Status">
          {STATUS_CHOICES.map((c) => (
            <Button key={c.status} size="sm" variant={status === c.status ? 'primary' : 'ghost'} aria-pressed={status === c.status} onClick={() => void saveStatus(c.status)}>
              {c.label}
            </Button>
          ))}
          <span className={`text-sm ${status === 'sleeping' ? 'font-semibold' : 'text-text-hint'}`} aria-current={status === 'sleeping' ? 'true' : undefined}>
            Sleeping (auto)
          </span>
        </div>
      </Section>

      {cropping && userId !== undefined && (
        <ProfileImageCrop
          kind={cropping.kind}
          file={cropping.file}
          title={CROP_TITLE[cropping.kind]}
          busy={busy === cropping.kind}
          onCancel={() => setCropping(null)}
          onConfirm={(file) => void upload(cropping.kind, file)}
        />
      )}
    </div>
  );
}
