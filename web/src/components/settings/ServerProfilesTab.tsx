import { useEffect, useRef, useState, type ChangeEvent } from 'react';
import { ProfileImageCrop } from './ProfileImageCrop';
import { useTranslation } from 'react-i18next';
import { resolveCentralMediaUrl } from '../../api/central';
import { failureText } from '../../api/errors';
import { createRealmClient } from '../../api/realm';
import { useMembersStore } from '../../members/store';
import { useAuthStore } from '../../auth/store';
import { userRealmId } from '../../messages/identity';
import { useServerStore } from '../../realms/store';
import { Avatar } from '../people';
import { Button, Select } from '../ui';
import { Section } from './kit';
import { IMAGE_ACCEPT, IMAGE_MAX_BYTES, readProfileReply } from './profileEditor';


// A central account's own avatar and banner on each of its realms, stored by
// that realm with the realm's own token; without one the main picture shows.

type Kind = 'avatar' | 'banner';
interface RealmImages {
  avatar: string | null;
  banner: string | null;
}

const CROP_TITLE: Record<Kind, string> = { avatar: 'Crop Server Avatar', banner: 'Crop Server Banner' };

/** A realm-side picture address, made absolute against the realm. */
function realmImageUrl(realmUrl: string, src: string | null): string | null {
  if (!src) return null;
  try {
    return new URL(src, realmUrl.endsWith('/') ? realmUrl : `${realmUrl}/`).toString();
  } catch {
    return null;
  }
}

export function ServerProfilesTab() {
  const { t } = useTranslation();
  const user = useAuthStore((s) => s.user);
  const servers = useServerStore((s) => s.servers);
  const activeUrl = useServerStore((s) => s.activeServerUrl);
  const [selectedUrl, setSelectedUrl] = useState<string | null>(() => (activeUrl && servers.some((s) => s.url === activeUrl) ? activeUrl : (servers[0]?.url ?? null)));
  const [images, setImages] = useState<Record<string, RealmImages>>({});
  const [busy, setBusy] = useState<Kind | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [cropping, setCropping] = useState<{ kind: Kind; file: File; realmUrl: string } | null>(null);
  const avatarInput = useRef<HTMLInputElement>(null);
  const bannerInput = useRef<HTMLInputElement>(null);

  // each realm's own pictures, read once per opening; an unreadable one counts as none
  useEffect(() => {
    let live = true;
    for (const server of useServerStore.getState().servers) {
      createRealmClient(server.url, server.token)
        .get('/api/profile/me')
        .then(
          ({ data }) => {
            const p = readProfileReply(data);
            if (live) setImages((all) => ({ ...all, [server.url]: { avatar: p.avatar ?? null, banner: p.banner ?? null } }));
          },
          () => live && setImages((all) => ({ ...all, [server.url]: { avatar: null, banner: null } })),
        );
    }
    return () => {
      live = false;
    };
  }, []);

  const server = servers.find((s) => s.url === selectedUrl) ?? null;
  if (!server) return <p className="text-sm text-text-hint">No servers joined yet.</p>;
  const own = images[server.url] ?? { avatar: null, banner: null };
  const username = user?.username ?? 'Unknown User';

  const apply = (realmUrl: string, kind: Kind, value: string | null) => {
    setImages((all) => ({ ...all, [realmUrl]: { ...(all[realmUrl] ?? { avatar: null, banner: null }), [kind]: value } }));
    if (kind === 'avatar' && realmUrl === useServerStore.getState().activeServerUrl) {
      const id = userRealmId(realmUrl);
      if (id !== null) useMembersStore.getState().updateOnlineUser(id, { avatar: value });
    }
  };

  const upload = async (kind: Kind, realmUrl: string, file: File) => {
    const entry = useServerStore.getState().servers.find((s) => s.url === realmUrl);
    if (!entry) return;
    if (file.size > IMAGE_MAX_BYTES) {
      setCropping(null);
      setError(t('settingsContent.profileImageTooLarge'));
      return;
    }
    setBusy(kind);
    setError(null);
    const form = new FormData();
    form.append(kind, file);
    try {
      const { data } = await createRealmClient(realmUrl, entry.token).post(`/api/profile/me/${kind}`, form, { headers: { 'Content-Type': 'multipart/form-data' } });
      apply(realmUrl, kind, readProfileReply(data)[kind] ?? null);
    } catch (e) {
      setError(failureText(e, `Failed to upload server ${kind}`));
    } finally {
      setBusy(null);
      setCropping(null);
    }
  };

  const remove = async (kind: Kind) => {
    setBusy(kind);
    setError(null);
    try {
      const { data } = await createRealmClient(server.url, server.token).delete(`/api/profile/me/${kind}`);
      apply(server.url, kind, readProfileReply(data)[kind] ?? null);
    } catch (e) {
      setError(failureText(e, `Failed to remove server ${kind}`));
    } finally {
      setBusy(null);
    }
  };

  const choose = (kind: Kind) => (e: ChangeEvent<HTMLInputElement>) => {
    const file = e.target.files?.[0];
    e.target.value = '';
    if (file) setCropping({ kind, file, realmUrl: server.url });
  };

  const avatarShown = realmImageUrl(server.url, own.avatar) ?? resolveCentralMediaUrl(user?.avatar);
  const bannerShown = realmImageUrl(server.url, own.banner) ?? resolveCentralMediaUrl(user?.banner);

  return (
    <div className="flex flex-col" data-testid="server-profiles">
      <Section title="Server Profiles" description="Use a different avatar and banner on each server. Anything not set here uses your main profile.">
        <label className="flex flex-col gap-1 text-sm">
          Select Server
          <Select className="rounded border border-border bg-bg-sidebar px-3 py-2" value={server.url} onChange={(e) => setSelectedUrl(e.target.value)}>
            {servers.map((s) => (
              <option key={s.url} value={s.url}>
                {s.name}
              </option>
            ))}
          </Select>
        </label>
      </Section>

      <Section title="Server Avatar" testId="server-avatar">
        <div className="flex items-center gap-4">
          <Avatar src={avatarShown} name={username} size={80} />
          <div className="flex flex-col gap-1">
            <span className="text-sm text-text-hint" data-testid="server-avatar-state">
              {own.avatar ? 'Custom server avatar set' : 'Using main account avatar'}
            </span>
            <div className="flex gap-2">
              <Button size="sm" disabled={busy === 'avatar'} onClick={() => avatarInput.current?.click()}>
                Change
              </Button>
              {own.avatar && (
                <Button size="sm" variant="ghost" disabled={busy === 'avatar'} onClick={() => void remove('avatar')}>
                  Remove Server Avatar
                </Button>
              )}
            </div>
          </div>
        </div>
        <input ref={avatarInput} type="file" accept={IMAGE_ACCEPT} className="hidden" data-testid="server-avatar-file" onChange={choose('avatar')} />
      </Section>

      <Section title="Server Banner" testId="server-banner">
        <div className="h-24 w-full overflow-hidden rounded bg-bg-deepest">{bannerShown && <img src={bannerShown} alt="" className="h-full w-full object-cover" />}</div>
        <span className="text-sm text-text-hint" data-testid="server-banner-state">
          {own.banner ? 'Custom server banner set' : 'Using main central banner'}
        </span>
        <div className="flex gap-2">
          <Button size="sm" disabled={busy === 'banner'} onClick={() => bannerInput.current?.click()}>
            Upload Server Banner
          </Button>
          {own.banner && (
            <Button size="sm" variant="ghost" disabled={busy === 'banner'} onClick={() => void remove('banner')}>
              Remove Server Banner
            </Button>
          )}
        </div>
        <input ref={bannerInput} type="file" accept={IMAGE_ACCEPT} className="hidden" data-testid="server-banner-file" onChange={choose('banner')} />
      </Section>
      <span className="text-xs text-text-hint">10MB max, PNG/JPG/WebP/GIF</span>
      {error && (
        <p className="text-sm text-danger" role="alert">
          {error}
        </p>
      )}

      {cropping && (
        <ProfileImageCrop
          kind={cropping.kind}
          file={cropping.file}
          title={CROP_TITLE[cropping.kind]}
          busy={busy === cropping.kind}
          onCancel={() => setCropping(null)}
          onConfirm={(file) => void upload(cropping.kind, cropping.realmUrl, file)}
        />
      )}
    </div>
  );
}
