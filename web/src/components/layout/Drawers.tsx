import { useEffect, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { createApi } from '../../api/realm';
import { failureText } from '../../api/errors';
import { ProfileSchema, readRecord } from '../../api/schemas';
import { safeUrl } from '../../lib/safeUrl';
import { useAuthStore } from '../../auth/store';
import { useServerStore } from '../../realms/store';
import { useUIStore } from '../../layout/store';
import { Button, FormError } from '../ui';
import { BIO_MAX_LENGTH, pingTextOf, PROFILE_DRAWER, SERVER_INFO_DRAWER, serverInfoRecordOf, serverInfoViewOf, type PingState } from './drawerRules';
import { layoutServices } from './services';

/** A 256 px card at the bottom left; Escape or a press outside closes it. */
function QuickDrawer({ id, title, children }: { id: string; title: ReactNode; children: ReactNode }) {
  const close = useUIStore((s) => s.closeDrawer);
  const card = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') close();
    };
    const onDown = (e: MouseEvent) => {
      if (card.current && e.target instanceof Node && !card.current.contains(e.target)) close();
    };
    window.addEventListener('keydown', onKey);
    window.addEventListener('mousedown', onDown);
    return () => {
      window.removeEventListener('keydown', onKey);
      window.removeEventListener('mousedown', onDown);
    };
  }, [close]);
  return (
    <div
      ref={card}
      role="dialog"
      aria-label={typeof title === 'string' ? title : undefined}
      data-testid={`drawer-${id}`}
      className="fixed bottom-4 left-4 z-40 flex w-64 flex-col gap-2 rounded-lg border border-border bg-bg-elevated p-3 text-sm shadow-xl"
    >
      <h2 className="font-semibold">{title}</h2>
      {children}
    </div>
  );
}

const realmInView = (): string | null => layoutServices().realmBase();

/** The realm's information as the registry or the session holds it. */
function useKnownInfo(url: string | null): unknown {
  const entryInfo = useServerStore((s) => s.servers.find((e) => e.url === url)?.info ?? null);
  const sessionInfo = useAuthStore((s) => (s.serverUrl === url ? s.serverInfo : null));
  return entryInfo ?? sessionInfo;
}

export function ServerInfoDrawer() {
  const open = useUIStore((s) => s.activeDrawer === SERVER_INFO_DRAWER);
  return open ? <ServerInfoBody /> : null;
}

function ServerInfoBody() {
  const [url] = useState(realmInView);
  const known = useKnownInfo(url);
  const [fresh, setFresh] = useState<unknown>(null);
  const [ping, setPing] = useState<PingState>(() => ({ kind: url ? 'measuring' : 'idle' }));
  // each measurement has its number; "Retest" starts the next
  const [attempt, setAttempt] = useState(0);

  useEffect(() => {
    if (!url) return;
    let live = true;
    const started = performance.now();
    createApi(url)
      .get('/api/server')
      .then(
        (r) => {
          if (!live) return;
          setPing({ kind: 'done', ms: performance.now() - started });
          const data = serverInfoRecordOf(r.data);
          if (data) setFresh(data);
        },
        () => live && setPing({ kind: 'failed' }),
      );
    return () => {
      live = false;
    };
  }, [url, attempt]);

  const info = serverInfoViewOf({ ...serverInfoRecordOf(known), ...serverInfoRecordOf(fresh) }, url ?? '');
  const row = (label: string, value: string, testId?: string) => (
    <div className="flex justify-between gap-2">
      <span className="text-text-hint">{label}</span>
      <span className="truncate text-right" data-testid={testId}>
        {value}
      </span>
    </div>
  );
  return (
    <QuickDrawer id={SERVER_INFO_DRAWER} title="Server Info">
      <div className="font-semibold">{info.name}</div>
      <div className="text-text-secondary">{info.description}</div>
      <div className="break-all font-mono text-xs text-text-hint">{info.address}</div>
      {row('Mode', info.mode)}
      {row('Registration', info.registration)}
      {row('Users Online', info.usersOnline)}
      {row('Version', info.version)}
      <div className="flex items-center justify-between gap-2">
        <span className="text-text-hint">Ping</span>
        <span data-testid="server-ping">{pingTextOf(ping)}</span>
        <Button size="sm" variant="secondary" disabled={ping.kind === 'measuring'}
          onClick={() => {
            setPing({ kind: 'measuring' });
            setAttempt((n) => n + 1);
          }}
        >
          Retest
        </Button>
      </div>
    </QuickDrawer>
  );
}

export function ProfileDrawer() {
  const open = useUIStore((s) => s.activeDrawer === PROFILE_DRAWER);
  return open ? <ProfileBody /> : null;
}

function ProfileBody() {
  const { t } = useTranslation();
  const [url] = useState(realmInView);
  const [loaded, setLoaded] = useState(false);
  const [avatar, setAvatar] = useState<string | null>(null);
  const [bio, setBio] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [saved, setSaved] = useState(false);
  const file = useRef<HTMLInputElement>(null);

  useEffect(() => {
    let live = true;
    createApi(url)
      .get('/api/profile/me')
      .then(
        (r) => {
          if (!live) return;
          const p = readRecord(ProfileSchema, r.data, 'profile');
          setAvatar(p?.avatar ?? null);
          setBio((p?.bio ?? '').slice(0, BIO_MAX_LENGTH));
          setLoaded(true);
        },
        (err: unknown) => live && setError(failureText(err, 'Failed to load profile')),
      );
    return () => {
      live = false;
    };
  }, [url]);

  // The new picture goes to the session's user as well (the online list follows with presence).
  const applyAvatar = (reply: unknown) => {
    const next = readRecord(ProfileSchema, reply, 'profile')?.avatar ?? null;
    setAvatar(next);
    useAuthStore.getState().updateUser({ avatar: next });
  };

  const run = async (work: () => Promise<void>, fallback: string) => {
    setBusy(true);
    setError(null);
    setSaved(false);
    try {
      await work();
    } catch (err) {
      setError(failureText(err, fallback));
    } finally {
      setBusy(false);
    }
  };

  const upload = (chosen: File) =>
    run(async () => {
      const form = new FormData();
      form.append('avatar', chosen);
      // the realm client speaks JSON by default; the browser writes the multipart boundary
      applyAvatar((await createApi(url).post('/api/profile/me/avatar', form, { headers: { 'Content-Type': 'multipart/form-data' } })).data);
    }, 'Failed to upload avatar');
  const remove = () => run(async () => applyAvatar((await createApi(url).delete('/api/profile/me/avatar')).data), 'Failed to remove avatar');
  const saveBio = () =>
    run(async () => {
      await createApi(url).put('/api/profile/me', { bio });
      setSaved(true);
    }, 'Failed to save bio');

  const shown = avatar ? safeUrl(avatar, url) : null;
  return (
    <QuickDrawer id={PROFILE_DRAWER} title={t('profile.profile')}>
      {!loaded && !error && <p className="text-text-hint">Loading...</p>}
      {loaded && (
        <>
          <div className="flex items-center gap-2">
            {shown ? (
              <img src={shown} alt="" className="h-12 w-12 rounded-full object-cover" data-testid="profile-avatar" />
            ) : (
              <span className="flex h-12 w-12 items-center justify-center rounded-full bg-bg-hover" aria-hidden>
                👤
              </span>
            )}
            <Button size="sm" variant="secondary" disabled={busy} onClick={() => file.current?.click()}>
              Upload
            </Button>
            {avatar && (
              <Button size="sm" variant="ghost" disabled={busy} onClick={() => void remove()}>
                Remove
              </Button>
            )}
            <input
              ref={file}
              type="file"
              accept="image/*"
              hidden
              data-testid="profile-avatar-file"
              onChange={(e) => {
                const chosen = e.target.files?.[0];
                e.target.value = '';
                if (chosen) void upload(chosen);
              }}
            />
          </div>
          <textarea
            value={bio}
            maxLength={BIO_MAX_LENGTH}
            onChange={(e) => {
              setBio(e.target.value.slice(0, BIO_MAX_LENGTH));
              setSaved(false);
            }}
            rows={4}
            aria-label="Bio"
            className="resize-none rounded border border-border bg-bg-input p-2"
          />
          <div className="flex items-center justify-between">
            <span className="text-xs text-text-hint" data-testid="profile-bio-count">
              {bio.length}/{BIO_MAX_LENGTH}
            </span>
            <Button size="sm" disabled={busy} onClick={() => void saveBio()}>
              {saved ? 'Saved' : 'Save'}
            </Button>
          </div>
        </>
      )}
      <FormError error={error} className="" />
    </QuickDrawer>
  );
}
