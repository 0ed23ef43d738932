import { useEffect, useState } from 'react';
import { AUTH_BASE } from '../../api/config';
import { useDirectChatStore } from '../../dms/store';
import { useAuthStore } from '../../auth/store';
import { useMessageStore } from '../../messages/realm';
import { useServerStore } from '../../realms/store';
import { Button } from '../ui';
import { Section } from './kit';
import { cacheCategories, purgeAll, purgeTargets, type CacheCategory, type CacheEntry } from './zibCache';

/** What this session shows of images, read when the panel opens. */
function readCategories(): CacheCategory[] {
  const auth = useAuthStore.getState();
  const user = auth.user;
  const dms = useDirectChatStore.getState();
  return cacheCategories({
    own: { avatar: user?.avatar, banner: user?.banner, base: user?.accountType === 'central' ? AUTH_BASE : auth.serverUrl },
    centralBase: AUTH_BASE,
    realms: useServerStore.getState().servers.map((s) => ({ url: s.url, name: s.name, icon: s.icon, banner: s.info?.serverBanner })),
    dmPartners: dms.conversations.map((c) => ({ name: c.otherDisplayName || c.otherUsername || 'Unknown', avatar: c.otherAvatar })),
    dmAttachments: Object.values(dms.messagesByConversation).flatMap((list) => list.flatMap((m) => m.attachments ?? [])),
    channelAttachments: Object.values(useMessageStore.getState().messagesByChannel).flatMap((list) => list.flatMap((m) => m.attachments ?? [])),
    documentBase: document.baseURI,
  });
}

const SHAPE_CLASS: Record<CacheEntry['shape'], string> = { circle: 'h-12 w-12 rounded-full', banner: 'h-12 w-28 rounded', square: 'h-12 w-12 rounded' };

export function ZibCache() {
  const [categories] = useState(readCategories);
  const total = categories.reduce((n, c) => n + c.entries.length, 0);
  const [purging, setPurging] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  // a new round of thumbnails after a purge
  const [round, setRound] = useState(0);
  const [viewing, setViewing] = useState<CacheEntry | null>(null);

  useEffect(() => {
    if (!viewing) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.stopPropagation();
        setViewing(null);
      }
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [viewing]);

  const purge = async () => {
    setPurging(true);
    setMessage(null);
    const failed = await purgeAll(purgeTargets(categories));
    setRound((r) => r + 1);
    setPurging(false);
    setMessage(failed.length === 0 ? 'Cache purged — all images re-fetched fresh.' : `Cache purged, but ${failed.length} image${failed.length === 1 ? '' : 's'} could not be re-fetched.`);
  };

  return (
    <Section title="Zib Cache" testId="zib-cache">
      <p className="text-sm text-text-hint">
        Images stay in the browser cache for up to 7 days and update by themselves when they change. Purge them when something looks wrong or stuck.
      </p>
      {categories.map((c) => (
        <details key={c.id} open className="rounded-md bg-bg-input/40 px-3 py-2" data-testid={`zib-cache-${c.id}`}>
          <summary className="cursor-pointer text-sm font-medium">
            {c.title} <span className="text-text-hint">({c.entries.length})</span>
          </summary>
          <p className="text-xs text-text-hint">{c.description}</p>
          {c.entries.length === 0 ? (
            <p className="py-1 text-xs text-text-hint">Nothing cached in this category yet.</p>
          ) : (
            <div className="flex flex-wrap gap-2 py-2">
              {c.entries.map((e) => (
                <button key={`${e.url}#${round}`} type="button" title={e.label} onClick={() => setViewing(e)}>
                  <img src={e.url} alt={e.label} className={`${SHAPE_CLASS[e.shape]} bg-black/20 object-cover`} loading="lazy" />
                </button>
              ))}
            </div>
          )}
        </details>
      ))}
      <div className="flex items-center gap-3">
        <Button size="sm" variant="danger" disabled={purging || total === 0} onClick={() => void purge()}>
          {purging ? 'Purging…' : 'Purge All'}
        </Button>
        {message && (
          <span role="status" className="text-xs text-text-hint">
            {message}
          </span>
        )}
      </div>
      {viewing && (
        <div className="fixed inset-0 z-[100] flex items-center justify-center bg-black/80" role="dialog" aria-label={viewing.label} onClick={() => setViewing(null)} data-testid="zib-cache-viewer">
          <img src={viewing.url} alt={viewing.label} className="max-h-[90vh] max-w-[90vw]" />
        </div>
      )}
    </Section>
  );
}
