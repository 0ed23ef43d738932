import { useEffect, useState } from 'react';
import { Button, FormError } from '../ui';
import { adminGet, adminPut, errorText, useTransient } from './adminRequest';

interface Moderation {
  banned_words: string[];
  default_slowmode: number;
  timeout_defaults: unknown;
}

/** The moderation record as read; the timeout defaults pass through unchanged. */
export function readModeration(reply: unknown): Moderation {
  const r = typeof reply === 'object' && reply !== null ? (reply as Record<string, unknown>) : {};
  const words = Object.hasOwn(r, 'banned_words') && Array.isArray(r.banned_words) ? r.banned_words.filter((w): w is string => typeof w === 'string') : [];
  const slow = Object.hasOwn(r, 'default_slowmode') && typeof r.default_slowmode === 'number' && Number.isFinite(r.default_slowmode) ? r.default_slowmode : 0;
  return { banned_words: words, default_slowmode: Math.min(3600, Math.max(0, Math.floor(slow))), timeout_defaults: Object.hasOwn(r, 'timeout_defaults') ? r.timeout_defaults : {} };
}

/** Banned words as typed: split on commas, trimmed, empty entries dropped. */
export const bannedWordsOf = (text: string) =>
  text
    .split(',')
    .map((w) => w.trim())
    .filter(Boolean);

const fetchModeration = async () => readModeration(await adminGet('/api/moderation/settings', 'Failed to load moderation settings'));

/** Banned words and the default slow mode. */
export function ModerationTab() {
  const [record, setRecord] = useState<Moderation | null>(null);
  const [words, setWords] = useState('');
  const [slowmode, setSlowmode] = useState('0');
  const [loadError, setLoadError] = useState<string | null>(null);
  const [saveError, setSaveError] = useState<string | null>(null);
  const [saved, showSaved] = useTransient(3000);

  const apply = (next: Moderation) => {
    setRecord(next);
    setWords(next.banned_words.join(', '));
    setSlowmode(String(next.default_slowmode));
  };

  useEffect(() => {
    let live = true;
    fetchModeration().then(
      (next) => {
        if (!live) return;
        setRecord(next);
        setWords(next.banned_words.join(', '));
        setSlowmode(String(next.default_slowmode));
      },
      (err: unknown) => live && setLoadError(errorText(err, 'Failed to load moderation settings')),
    );
    return () => {
      live = false;
    };
  }, []);

  if (loadError) return <FormError error={loadError} className="rounded border border-danger p-3 text-sm" />;
  if (!record) return <p className="text-sm text-text-hint">Loading...</p>;

  const save = async () => {
    setSaveError(null);
    const seconds = /^\d+$/.test(slowmode.trim()) ? Math.min(3600, Number(slowmode.trim())) : 0;
    try {
      await adminPut('/api/moderation/settings', { ...record, banned_words: bannedWordsOf(words), default_slowmode: seconds }, 'Failed to save settings');
      showSaved('Moderation settings saved successfully!');
      apply(await fetchModeration());
    } catch (err) {
      setSaveError(errorText(err, 'Failed to save settings'));
    }
  };

  return (
    <div className="flex flex-col gap-4" data-testid="admin-moderation">
      <label className="flex flex-col gap-1 text-sm">
        <span className="font-medium">Banned Words</span>
        <span className="text-xs text-text-hint">Messages containing these words will be automatically deleted</span>
        <textarea className="rounded border border-border bg-bg-input px-3 py-2" rows={3} value={words} onChange={(e) => setWords(e.target.value)} />
        <span className="text-xs text-text-hint">Separate words with commas. Case-insensitive matching.</span>
      </label>
      <label className="flex flex-col gap-1 text-sm">
        <span className="font-medium">Default Slowmode (seconds)</span>
        <input className="rounded border border-border bg-bg-input px-3 py-2" inputMode="numeric" value={slowmode} onChange={(e) => setSlowmode(e.target.value)} />
        <span className="text-xs text-text-hint">0 to 3600; 0 turns it off</span>
      </label>
      <FormError error={saveError} />
      {saved && (
        <p role="status" className="text-sm text-success">
          {saved}
        </p>
      )}
      <div>
        <Button onClick={() => void save()}>Save Changes</Button>
      </div>
    </div>
  );
}
