import { lazy, Suspense, useEffect, useRef, useState, type ChangeEvent } from 'react';
import { safeUrl } from '../../lib/safeUrl';
import { realmInView } from '../../realms/port';
import { Button, Checkbox, FormError } from '../ui';
import { adminDelete, adminGet, adminPut, adminUpload, errorText, useTransient } from './adminRequest';
import { TEXT_LIMITS, formOf, mediaLimitHint, readRealmSettings, settingsOfForm, DEFAULT_SETTINGS, type NumberField, type SettingsForm } from './adminRules';

const NUMBER_ROWS: ReadonlyArray<{ field: NumberField; label: string; hint: (form: SettingsForm) => string }> = [
  { field: 'mediaMaxMb', label: 'Media Upload Limit (MB)', hint: (f) => mediaLimitHint(f.mediaRemoveLimits) },
  { field: 'theaterUploadMaxMb', label: 'Theater Upload Limit (MB)', hint: (f) => `Maximum file size for Theater uploads. Hard cap: ${f.theaterUploadHardMaxMb} MB.` },
  { field: 'maxPins', label: 'Maximum Pinned Messages', hint: () => '50-1000 messages' },
  { field: 'avatarMaxMb', label: 'Avatar Upload Limit (MB)', hint: () => '1-50 MB' },
  { field: 'maxEmotes', label: 'Maximum Emotes', hint: () => '1-500' },
  { field: 'maxAnimatedEmotes', label: 'Maximum Animated Emotes', hint: () => '1-500' },
  { field: 'maxStickers', label: 'Maximum Stickers', hint: () => '1-500' },
  { field: 'maxAnimatedStickers', label: 'Maximum Animated Stickers', hint: () => '1-500' },
];

const ImageCropModal = lazy(() => import('../ui/lazy').then((m) => ({ default: m.ImageCropModal })));

type ImageKind = 'icon' | 'banner';
const IMAGE_KINDS: Record<ImageKind, { label: string; field: 'serverIcon' | 'serverBanner'; path: string; crop: string; aspect: number; width: number; height: number; shape: 'circle' | 'rect'; stored: string }> = {
  icon: { label: 'Server Icon', field: 'serverIcon', path: '/api/admin/server-icon', crop: 'Crop Server Icon', aspect: 1, width: 512, height: 512, shape: 'circle', stored: 'Stored as `/data/ugc/server/RealmIcon.x`' },
  banner: { label: 'Server Banner', field: 'serverBanner', path: '/api/admin/server-banner', crop: 'Crop Server Banner', aspect: 8 / 3, width: 1600, height: 600, shape: 'rect', stored: 'Stored as `/data/ugc/server/RealmBanner.x`' },
};
const IMAGE_TYPES = 'image/png,image/apng,image/jpeg,image/gif';

const replyText = (reply: unknown, key: string): string | null => {
  const value = typeof reply === 'object' && reply !== null && Object.hasOwn(reply, key) ? (reply as Record<string, unknown>)[key] : null;
  return typeof value === 'string' && value !== '' ? value : null;
};

/** The realm's icon or banner: a chosen file is cropped and uploaded at once; "Remove" deletes it. */
function RealmImage({ kind, value, onChange }: { kind: ImageKind; value: string | null; onChange: (next: string | null) => void }) {
  const k = IMAGE_KINDS[kind];
  const [file, setFile] = useState<File | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const input = useRef<HTMLInputElement>(null);
  const preview = safeUrl(value, realmInView());

  const upload = async (cropped: File) => {
    setBusy(true);
    setError(null);
    try {
      const reply = await adminUpload(k.path, 'file', cropped, `Failed to upload server ${kind}`);
      onChange(replyText(reply, k.field));
      setFile(null);
    } catch (err) {
      setError(errorText(err, `Failed to upload server ${kind}`));
      setFile(null);
    } finally {
      setBusy(false);
    }
  };

  const remove = async () => {
    setError(null);
    try {
      await adminDelete(k.path, `Failed to remove server ${kind}`);
      onChange(null);
    } catch (err) {
      setError(errorText(err, `Failed to remove server ${kind}`));
    }
  };

  return (
    <section className="flex flex-col gap-1 text-sm" data-testid={`realm-${kind}`}>
      <span className="font-medium">{k.label}</span>
      <div className="flex items-center gap-3">
        {preview ? (
          <img src={preview} alt={k.label} className={kind === 'icon' ? 'h-16 w-16 rounded-full object-cover' : 'h-16 w-44 rounded object-cover'} />
        ) : (
          <span className={`${kind === 'icon' ? 'h-16 w-16 rounded-full' : 'h-16 w-44 rounded'} bg-bg-deepest`} />
        )}
        <Button size="sm" variant="secondary" disabled={busy} onClick={() => input.current?.click()}>
          {busy ? 'Uploading...' : `Upload ${kind === 'icon' ? 'Icon' : 'Banner'}`}
        </Button>
        {value && (
          <Button size="sm" variant="danger" disabled={busy} onClick={() => void remove()}>
            Remove
          </Button>
        )}
        <input
          ref={input}
          type="file"
          accept={IMAGE_TYPES}
          hidden
          aria-label={`${k.label} file`}
          onChange={(e) => {
            const chosen = e.target.files?.[0] ?? null;
            e.target.value = '';
            if (chosen) setFile(chosen);
          }}
        />
      </div>
      <span className="text-xs text-text-hint">{k.stored}</span>
      <FormError error={error} />
      {file && (
        <Suspense fallback={null}>
          <ImageCropModal
            isOpen
            file={file}
            title={k.crop}
            aspectRatio={k.aspect}
            outputWidth={k.width}
            outputHeight={k.height}
            shape={k.shape}
            busy={busy}
            onCancel={() => setFile(null)}
            onConfirm={(cropped) => void upload(cropped)}
          />
        </Suspense>
      )}
    </section>
  );
}

const fieldClass = 'w-full rounded border border-border bg-bg-input px-3 py-2 text-sm text-text-primary';

interface ServerInfo {
  version: string | null;
  gitHash: string | null;
  buildInfo: string | null;
}

function readServerInfo(reply: unknown): ServerInfo {
  const r = typeof reply === 'object' && reply !== null ? (reply as Record<string, unknown>) : {};
  const text = (key: string) => (Object.hasOwn(r, key) && typeof r[key] === 'string' ? (r[key] as string) : null);
  return { version: text('version'), gitHash: text('gitHash'), buildInfo: text('buildInfo') };
}

/** The realm's name, description, registration and limits, saved as one record. */
export function OverviewTab() {
  const [form, setForm] = useState<SettingsForm>(() => formOf(DEFAULT_SETTINGS));
  const [info, setInfo] = useState<ServerInfo | null>(null);
  const [loading, setLoading] = useState(true);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [saveError, setSaveError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [saved, showSaved] = useTransient(3000);

  useEffect(() => {
    let live = true;
    adminGet('/api/admin/settings', 'Failed to load server settings')
      .then((reply) => live && setForm(formOf(readRealmSettings(reply))))
      .catch((err: unknown) => live && setLoadError(errorText(err, 'Failed to load server settings')))
      .finally(() => live && setLoading(false));
    adminGet('/api/server', '')
      .then((reply) => live && setInfo(readServerInfo(reply)))
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, []);

  const text = (key: 'name' | 'description' | 'mentionAlias') => (event: ChangeEvent<HTMLInputElement | HTMLTextAreaElement>) =>
    setForm((f) => ({ ...f, [key]: event.target.value.slice(0, TEXT_LIMITS[key]) }));

  const save = async () => {
    setSaving(true);
    setSaveError(null);
    try {
      const record = settingsOfForm(form);
      await adminPut('/api/admin/settings', record, 'Failed to save settings');
      setForm(formOf(record));
      showSaved('Settings saved successfully!');
    } catch (err) {
      setSaveError(errorText(err, 'Failed to save settings'));
    } finally {
      setSaving(false);
    }
  };

  if (loading) return <p className="text-sm text-text-hint">Loading...</p>;
  if (loadError) return <FormError error={loadError} className="rounded border border-danger p-3 text-sm" />;

  return (
    <div className="flex flex-col gap-4" data-testid="admin-overview">
      <label className="flex flex-col gap-1 text-sm">
        <span className="font-medium">Server Name</span>
        <input className={fieldClass} value={form.name} maxLength={TEXT_LIMITS.name} onChange={text('name')} />
        <span className="text-xs text-text-hint">2-50 characters</span>
      </label>
      <label className="flex flex-col gap-1 text-sm">
        <span className="font-medium">Description</span>
        <textarea className={fieldClass} value={form.description} maxLength={TEXT_LIMITS.description} onChange={text('description')} rows={3} />
      </label>
      <RealmImage kind="icon" value={form.serverIcon} onChange={(serverIcon) => setForm((f) => ({ ...f, serverIcon }))} />
      <RealmImage kind="banner" value={form.serverBanner} onChange={(serverBanner) => setForm((f) => ({ ...f, serverBanner }))} />
      <label className="flex items-center gap-2 text-sm">
        <Checkbox checked={form.registrationOpen} onChange={(e) => setForm((f) => ({ ...f, registrationOpen: e.target.checked }))} />
        <span>Allow New Registrations</span>
      </label>
      <label className="flex flex-col gap-1 text-sm">
        <span className="font-medium">Mention Alias</span>
        <input className={fieldClass} value={form.mentionAlias} maxLength={TEXT_LIMITS.mentionAlias} onChange={text('mentionAlias')} />
        <span className="text-xs text-text-hint">Alternative to @everyone (e.g., @here, @all)</span>
      </label>
      {NUMBER_ROWS.map(({ field, label, hint }) => (
        <label key={field} className="flex flex-col gap-1 text-sm">
          <span className="font-medium">{label}</span>
          <input className={fieldClass} inputMode="numeric" value={form[field]} onChange={(e) => setForm((f) => ({ ...f, [field]: e.target.value }))} />
          <span className="text-xs text-text-hint">{hint(form)}</span>
        </label>
      ))}
      {info?.buildInfo && (
        <p className="text-xs text-text-hint" data-testid="admin-build-info">
          {[info.version, info.gitHash, info.buildInfo].filter(Boolean).join(' · ')}
        </p>
      )}
      <FormError error={saveError} />
      {saved && (
        <p role="status" className="text-sm text-success">
          {saved}
        </p>
      )}
      <div>
        <Button onClick={() => void save()} disabled={saving}>
          Save Changes
        </Button>
      </div>
    </div>
  );
}
