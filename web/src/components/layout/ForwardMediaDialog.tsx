import { useEffect, useRef, useState } from 'react';
import { Modal, FormError } from '../ui';
import { formatMessageTime } from '../../settings/clock';
import { layoutServices } from './services';

export interface ForwardMediaDialogProps {
  open: boolean;
  url: string;
  /** the message's time, seconds (now when unknown) */
  at?: number;
  onClose: () => void;
}

const FORWARD_SHOWN_MS = 2500;
const nowSeconds = (): number => Math.floor(Date.now() / 1000);

/** "Forward Media": picks a channel of the realm or a direct conversation and forwards the address. */
export function ForwardMediaDialog({ open, url, at, onClose }: ForwardMediaDialogProps) {
  return (
    <Modal open={open} onClose={onClose} title="Forward Media" layerClassName="z-[70]">
      {open && <ForwardBody url={url} at={at} onClose={onClose} />}
    </Modal>
  );
}

function ForwardBody({ url, at: givenAt, onClose }: Omit<ForwardMediaDialogProps, 'open'>) {
  const [query, setQuery] = useState('');
  const [done, setDone] = useState<number | null>(null);
  const [error, setError] = useState<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const svc = layoutServices();
  const [targets] = useState(() => svc.forwardTargets());

  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );

  const q = query.trim().toLowerCase();
  const channels = targets.channels.filter((c) => c.name.toLowerCase().includes(q));
  const dms = targets.dms.filter((d) => d.username.toLowerCase().includes(q));
  const realmName = svc.realmName();

  const stamp = () => givenAt ?? nowSeconds();
  const finish = (at: number) => {
    setDone(at);
    timer.current = setTimeout(onClose, FORWARD_SHOWN_MS);
  };
  // a forward that could not be sent stays open with the reason
  const attempt = async (send: (at: number) => Promise<void>) => {
    const at = stamp();
    setError(null);
    try {
      await send(at);
      finish(at);
    } catch (err) {
      setError(err instanceof Error && err.message ? err.message : 'Failed to forward');
    }
  };
  const toChannel = (id: string) => attempt((at) => svc.forwardToChannel(id, { url, realmName, at }));
  const toDm = (userId: string) => attempt((at) => svc.forwardToDm(userId, JSON.stringify({ __vantoria_fwd__: { s: realmName, t: at, u: url } })));

  const icon = svc.realmIcon();
  return (
    <>
      {done !== null ? (
        <div className="flex items-center gap-3" data-testid="forwarded">
          <span aria-hidden>→</span>
          <span className="font-semibold">Forwarded</span>
          {icon && <img src={icon} alt="" className="h-6 w-6 rounded" />}
          <span className="text-text-secondary">{realmName}</span>
          <span className="text-xs text-text-hint">{formatMessageTime(done)}</span>
        </div>
      ) : (
        <div className="flex flex-col gap-3">
          <input
            autoFocus
            value={query}
            onChange={(e) => setQuery(e.target.value)}
            placeholder="Search channels or DMs..."
            className="rounded border border-border bg-bg-input px-3 py-2"
          />
          <FormError error={error} />
          {channels.length === 0 && dms.length === 0 ? (
            <p className="text-text-hint">No results</p>
          ) : (
            <>
              {channels.length > 0 && (
                <section>
                  <h3 className="text-xs font-bold uppercase text-text-hint">Channels</h3>
                  {channels.map((c) => (
                    <button key={c.id} type="button" className="block w-full rounded px-2 py-1 text-left hover:bg-bg-hover" onClick={() => void toChannel(c.id)}>
                      # {c.name}
                    </button>
                  ))}
                </section>
              )}
              {dms.length > 0 && (
                <section>
                  <h3 className="text-xs font-bold uppercase text-text-hint">Direct Messages</h3>
                  {dms.map((d) => (
                    <button key={d.userId} type="button" className="block w-full rounded px-2 py-1 text-left hover:bg-bg-hover" onClick={() => void toDm(d.userId)}>
                      @{d.username}
                    </button>
                  ))}
                </section>
              )}
            </>
          )}
        </div>
      )}
    </>
  );
}
