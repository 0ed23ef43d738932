import { useCallback, useEffect, useState } from 'react';
import { useAuthStore } from '../../auth/store';
import { Button, FormError, Select } from '../ui';
import { adminDelete, adminGet, adminUpload, asList, confirmAction, errorText, notify } from './adminRequest';
import { EXPRESSION_KINDS, baseName, failureSummary, readExpressions, readLimits, uploadPlan, type Expression, type ExpressionLimits, type ExpressionType } from './expressionRules';

const fieldClass = 'rounded border border-border bg-bg-input px-3 py-2 text-sm text-text-primary';

/** The realm's emotes and stickers: upload one or many files, list by kind with their limits, delete. */
export function ExpressionsTab() {
  const realmUrl = useAuthStore((s) => s.serverUrl);
  const [data, setData] = useState<{ items: Expression[]; limits: ExpressionLimits } | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [type, setType] = useState<ExpressionType>('emotes');
  const [name, setName] = useState('');
  const [files, setFiles] = useState<File[]>([]);
  const [names, setNames] = useState<string[]>([]);
  const [uploadError, setUploadError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [inputKey, setInputKey] = useState(0);

  const fetchAll = useCallback(async () => {
    const [list, limits] = await Promise.all([adminGet('/api/expressions', 'Failed to load expressions'), adminGet('/api/expressions/limits', 'Failed to load expressions')]);
    return { items: readExpressions(asList(list, 'expressions'), realmUrl), limits: readLimits(limits) };
  }, [realmUrl]);
  const reload = useCallback(() => fetchAll().then(setData, (err: unknown) => setLoadError(errorText(err, 'Failed to load expressions'))), [fetchAll]);
  useEffect(() => {
    let live = true;
    fetchAll().then(
      (next) => live && setData(next),
      (err: unknown) => live && setLoadError(errorText(err, 'Failed to load expressions')),
    );
    return () => {
      live = false;
    };
  }, [fetchAll]);

  const upload = async () => {
    const plan = uploadPlan(files, name, names);
    if ('error' in plan) {
      setUploadError(plan.error);
      return;
    }
    setUploadError(null);
    setBusy(true);
    const failures: Array<{ file: string; error: string }> = [];
    for (const item of plan.items) {
      try {
        await adminUpload(`/api/expressions/${type}`, 'file', item.file, 'Upload failed', { name: item.name });
      } catch (err) {
        failures.push({ file: item.file.name, error: errorText(err, 'Upload failed') });
      }
    }
    setBusy(false);
    if (failures.length > 0) setUploadError(failureSummary(failures));
    else {
      setName('');
      setFiles([]);
      setNames([]);
      setInputKey((k) => k + 1);
    }
    await reload();
  };

  const remove = async (e: Expression) => {
    if (!confirmAction('Delete this expression?')) return;
    try {
      await adminDelete(`/api/expressions/${encodeURIComponent(e.id)}`, 'Failed to delete expression');
      await reload();
    } catch (err) {
      notify(errorText(err, 'Failed to delete expression'));
    }
  };

  if (loadError) return <FormError error={loadError} className="rounded border border-danger p-3 text-sm" />;
  if (!data) return <p className="text-sm text-text-hint">Loading...</p>;

  return (
    <div className="flex flex-col gap-4 text-sm" data-testid="admin-expressions">
      <section className="flex flex-col gap-2 rounded border border-border p-3">
        <div className="flex flex-wrap items-end gap-2">
          <label className="flex flex-col gap-1">
            <span>Expression Name</span>
            <input className={fieldClass} maxLength={64} value={name} disabled={files.length > 1} placeholder={files.length > 1 ? 'Use per-file name fields below' : ''} onChange={(e) => setName(e.target.value)} />
          </label>
          <label className="flex flex-col gap-1">
            <span>Type</span>
            <Select className={fieldClass} value={type} onChange={(e) => setType(e.target.value as ExpressionType)}>
              {EXPRESSION_KINDS.map((k) => (
                <option key={k.type} value={k.type}>
                  {k.label}
                </option>
              ))}
            </Select>
          </label>
          <label className="flex flex-col gap-1">
            <span>Files</span>
            <input
              key={inputKey}
              type="file"
              multiple
              accept="image/png,image/apng,image/gif,image/jpeg,image/webp"
              onChange={(e) => {
                const list = Array.from(e.target.files ?? []);
                setFiles(list);
                setNames(list.map((f) => baseName(f.name)));
              }}
            />
          </label>
          <Button size="sm" onClick={() => void upload()} disabled={busy}>
            {busy ? 'Uploading...' : 'Upload'}
          </Button>
        </div>
        {files.length > 1 &&
          files.map((f, i) => (
            <label key={`${f.name}-${i}`} className="flex items-center gap-2">
              <span className="w-40 truncate text-text-hint">{f.name}</span>
              <input className={fieldClass} aria-label={`Name for ${f.name}`} maxLength={64} value={names[i] ?? ''} onChange={(e) => setNames((n) => n.map((x, j) => (j === i ? e.target.value : x)))} />
            </label>
          ))}
        <FormError error={uploadError} />
        <p className="text-xs text-text-hint">Recommended emote size is 512x512. Uploads are normalized and variants (256/128/96/64/32/16) are generated automatically, including upscaling when smaller.</p>
        <p className="text-xs text-text-hint">Stickers are normalized to 320x320 automatically on upload.</p>
        <p className="text-xs text-text-hint">Animated GIF/APNG uploads are preserved without breaking animation.</p>
      </section>
      {EXPRESSION_KINDS.map((k) => {
        const items = data.items.filter((e) => e.type === k.type);
        return (
          <section key={k.type} className="flex flex-col gap-2" aria-label={k.label}>
            <h4 className="font-semibold">{`${k.label} ${items.length}/${data.limits[k.limitKey]}`}</h4>
            <div className="flex flex-wrap gap-2">
              {items.map((e) => (
                <div key={e.id} className="flex items-center gap-2 rounded border border-border px-2 py-1" data-testid={`expression-${e.name}`}>
                  {e.url && <img src={e.url} alt="" className="h-8 w-8 object-contain" />}
                  <span>{e.name}</span>
                  <Button size="sm" variant="ghost" onClick={() => void remove(e)}>
                    Delete
                  </Button>
                </div>
              ))}
            </div>
          </section>
        );
      })}
    </div>
  );
}
