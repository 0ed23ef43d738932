import { useCallback, useEffect, useState } from 'react';
import { failureText } from '../../api/errors';
import { useAuthStore } from '../../auth/store';
import { Button } from '../ui';
import { Section } from './kit';
import {
  EMPTY_PERSONAL,
  expressionName,
  expressionToken,
  loadPersonalExpressions,
  removePersonalExpression,
  renamePersonalExpression,
  uploadName,
  uploadPersonalExpression,
  type PersonalExpression,
  type PersonalExpressions as Lists,
  type PersonalKind,
} from './personalExpressions';

const ACCEPT = 'image/png,image/jpeg,image/webp,image/gif,image/apng';

export function PersonalExpressions() {
  const user = useAuthStore((s) => s.user);
  const central = user?.accountType === 'central';
  const userId = user ? String(user.id) : '';
  const [lists, setLists] = useState<Lists>(EMPTY_PERSONAL);
  const [error, setError] = useState<string | null>(null);
  const [uploading, setUploading] = useState<PersonalKind | null>(null);
  const [names, setNames] = useState<Record<string, string>>({});
  const [saving, setSaving] = useState<string | null>(null);
  const [deleting, setDeleting] = useState<string | null>(null);
  const localError = central ? null : 'Personal emotes require a central account.';

  const apply = useCallback((next: Lists) => {
    setLists(next);
    setNames(Object.fromEntries([...next.emotes, ...next.stickers].map((e) => [e.id, expressionName(e.name)])));
  }, []);
  const loadFailed = useCallback((failure: unknown) => {
    setLists(EMPTY_PERSONAL);
    setError(failureText(failure, 'Personal emote API is unavailable on this server build.'));
  }, []);

  // loaded each time the tab opens
  useEffect(() => {
    if (!central) return;
    let live = true;
    loadPersonalExpressions().then(
      (next) => live && apply(next),
      (failure: unknown) => live && loadFailed(failure),
    );
    return () => {
      live = false;
    };
  }, [central, apply, loadFailed]);

  const reload = async () => {
    try {
      apply(await loadPersonalExpressions());
    } catch (failure) {
      loadFailed(failure);
    }
  };

  const upload = async (kind: PersonalKind, file: File) => {
    if (!central) {
      setError('Personal emote uploads require a central account.');
      return;
    }
    setUploading(kind);
    setError(null);
    try {
      await uploadPersonalExpression(kind, uploadName(file.name, kind), file);
      await reload();
    } catch (failure) {
      setError(failureText(failure, 'Upload failed. Personal emote API may not be enabled yet.'));
    } finally {
      setUploading(null);
    }
  };

  const rename = async (e: PersonalExpression) => {
    const name = expressionName(names[e.id] ?? '');
    if (!name) {
      setError('Expression name is required.');
      return;
    }
    setSaving(e.id);
    setError(null);
    try {
      await renamePersonalExpression(e.id, name);
      await reload();
    } catch {
      setError('Failed to rename personal expression.');
    } finally {
      setSaving(null);
    }
  };

  const remove = async (e: PersonalExpression) => {
    setDeleting(e.id);
    setError(null);
    try {
      await removePersonalExpression(e.id);
      await reload();
    } catch {
      setError('Failed to delete personal expression.');
    } finally {
      setDeleting(null);
    }
  };

  const counter = (kind: PersonalKind, title: string, total: number, max: number) => (
    <div className="flex items-center gap-2 text-sm" data-testid={`personal-${kind}-count`}>
      <span>
        Animated / {title} {total}/{max}
      </span>
      <label className={`cursor-pointer rounded bg-bg-elevated px-2 py-0.5 font-mono ${!central || uploading === kind ? 'pointer-events-none opacity-50' : ''}`}>
        [ + ]
        <input
          type="file"
          accept={ACCEPT}
          className="hidden"
          aria-label={`Upload personal ${kind}`}
          disabled={!central || uploading === kind}
          onChange={(ev) => {
            const file = ev.currentTarget.files?.[0];
            ev.currentTarget.value = '';
            if (file) void upload(kind, file);
          }}
        />
      </label>
    </div>
  );

  const list = (kind: PersonalKind, title: string, empty: string, entries: PersonalExpression[]) => (
    <div className="flex flex-col gap-2" data-testid={`personal-${kind}`}>
      <h5 className="text-sm font-semibold">{title}</h5>
      {entries.length === 0 ? (
        <p className="text-xs text-text-hint">{empty}</p>
      ) : (
        entries.map((e) => {
          const typed = names[e.id] ?? '';
          const canSave = typed !== '' && typed !== expressionName(e.name) && saving !== e.id;
          return (
            <div key={e.id} className="flex items-center gap-3 rounded-md bg-bg-input/40 px-3 py-2 text-sm" data-testid="personal-expression">
              {e.url ? <img src={e.url} alt={e.name} className="h-10 w-10 object-contain" /> : <span className="w-10 text-center text-xs text-text-hint">N/A</span>}
              <div className="flex min-w-0 flex-1 flex-col gap-1">
                <span className="truncate font-mono text-xs text-text-hint">Token: {expressionToken(e, userId)}</span>
                <input
                  aria-label={`Name of ${e.name}`}
                  placeholder="emote-name"
                  className="rounded bg-bg-sidebar px-2 py-1"
                  value={typed}
                  onChange={(ev) => {
                    const value = expressionName(ev.currentTarget.value);
                    setNames((n) => ({ ...n, [e.id]: value }));
                  }}
                />
              </div>
              <Button size="sm" disabled={!canSave} onClick={() => void rename(e)}>
                Save
              </Button>
              <Button size="sm" variant="danger" disabled={deleting === e.id} onClick={() => void remove(e)}>
                Remove
              </Button>
            </div>
          );
        })
      )}
    </div>
  );

  return (
    <Section title="Personal Emotes" testId="personal-expressions">
      <p className="text-sm text-text-hint">You can upload up to 10 emotes and 10 stickers to your account and use them anywhere.</p>
      <p className="text-sm text-text-hint">Servers must allow external emotes and/or stickers for your personal expressions to work.</p>
      <p className="text-xs text-text-hint">
        Format: <code>:angel:{userId || '{userId}'}:</code>
      </p>
      {counter('emotes', 'Emotes', lists.emotes.length, lists.emoteLimit)}
      {counter('stickers', 'Stickers', lists.stickers.length, lists.stickerLimit)}
      {(error ?? localError) && (
        <p role="alert" className="text-sm text-red-400">
          {error ?? localError}
        </p>
      )}
      {list('emotes', 'Your Emotes', 'No personal emotes uploaded yet.', lists.emotes)}
      {list('stickers', 'Your Stickers', 'No personal stickers uploaded yet.', lists.stickers)}
    </Section>
  );
}
