import { useEffect, useState } from 'react';
import { createRealmClient } from '../../api/realm';
import { createHookSlots } from '../../lib/hookSlots';
import { CreatedInviteSchema, readRecord } from '../../api/schemas';
import { useServerStore } from '../../realms/store';
import { useUIStore } from '../../layout/store';
import { Button, Modal, Select } from '../ui';
import { INVITE_TEXTS, inviteFailureText, inviteLinkOf } from '../../markup/inviteRules';

// "Create Invite Link" for the realm in view.

const MAX_USES: Array<[string, number]> = [
  ['Unlimited', 0],
  ['1 use', 1],
  ['5 uses', 5],
  ['10 uses', 10],
  ['25 uses', 25],
  ['50 uses', 50],
  ['100 uses', 100],
];

const EXPIRES: Array<[string, number]> = [
  ['Until Revoked', 0],
  ['7 days', 604_800],
  ['14 days', 1_209_600],
  ['30 days', 2_592_000],
  ['90 days', 7_776_000],
];

export interface InviteChannel {
  id: string;
  name: string;
}

const inviteHooks = createHookSlots<{ channels: (url: string) => InviteChannel[] }>({ channels: () => [] });

/** Plugged in by the channel store: the channels of a realm offered in the dialog; answers the undo. */
export function setInviteChannelSource(source: (url: string) => InviteChannel[]): () => void {
  return inviteHooks.install({ channels: source });
}

export function CreateInviteDialog() {
  const open = useUIStore((s) => s.createInviteModalOpen);
  const setOpen = useUIStore((s) => s.setCreateInviteModalOpen);
  const url = useServerStore((s) => s.activeServerUrl);
  return (
    <Modal open={open && !!url} onClose={() => setOpen(false)} title="Create Invite Link">
      {open && url && <CreateInviteBody url={url} onClose={() => setOpen(false)} />}
    </Modal>
  );
}

function CreateInviteBody({ url, onClose }: { url: string; onClose: () => void }) {
  const token = useServerStore((s) => s.servers.find((e) => e.url === url)?.token ?? null);
  const [channelId, setChannelId] = useState('');
  const [maxUses, setMaxUses] = useState(0);
  const [expires, setExpires] = useState(0);
  const [creating, setCreating] = useState(false);
  const [link, setLink] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [copied, setCopied] = useState(false);

  useEffect(() => {
    if (!copied) return;
    const id = setTimeout(() => setCopied(false), 2_000);
    return () => clearTimeout(id);
  }, [copied]);

  const close = onClose;
  const create = async () => {
    setCreating(true);
    setError(null);
    try {
      const { data } = await createRealmClient(url, token).post('/api/invites', {
        channelId: channelId === '' ? null : channelId,
        maxUses,
        expiresIn: expires === 0 ? null : expires,
      });
      const created = readRecord(CreatedInviteSchema, data, 'created invite');
      const shown = created ? inviteLinkOf(created, window.location.origin) : null;
      if (!shown) throw new Error(INVITE_TEXTS.createFailed);
      setLink(shown);
    } catch (err) {
      setError(inviteFailureText(err, INVITE_TEXTS.createFailed));
    } finally {
      setCreating(false);
    }
  };

  const select = 'rounded border border-border bg-bg-input px-3 py-2 text-text-primary';
  const channels = inviteHooks.current().channels(url);

  return link ? (
        <div className="flex flex-col gap-3">
          <p className="font-semibold text-text-primary">Invite link created!</p>
          <p className="text-sm text-text-secondary">Share this link with people you want to invite to your server.</p>
          <div className="flex gap-2">
            <input readOnly value={link} aria-label="Invite link" className={`${select} flex-1`} />
            <Button
              onClick={() => {
                void navigator.clipboard?.writeText(link).then(() => setCopied(true), () => {});
              }}
            >
              {copied ? 'Copied!' : 'Copy'}
            </Button>
          </div>
          <div className="flex justify-end">
            <Button variant="secondary" onClick={close}>
              Done
            </Button>
          </div>
        </div>
      ) : (
        <div className="flex flex-col gap-4">
          <label className="flex flex-col gap-1 text-sm text-text-secondary">
            Invite to channel (optional)
            <Select className={select} value={channelId} onChange={(e) => setChannelId(e.target.value)}>
              <option value="">Any channel</option>
              {channels.map((c) => (
                <option key={c.id} value={c.id}>{`# ${c.name}`}</option>
              ))}
            </Select>
          </label>
          <label className="flex flex-col gap-1 text-sm text-text-secondary">
            Max uses
            <Select className={select} value={maxUses} onChange={(e) => setMaxUses(Number(e.target.value))}>
              {MAX_USES.map(([label, value]) => (
                <option key={value} value={value}>
                  {label}
                </option>
              ))}
            </Select>
          </label>
          <label className="flex flex-col gap-1 text-sm text-text-secondary">
            Expires after
            <Select className={select} value={expires} onChange={(e) => setExpires(Number(e.target.value))}>
              {EXPIRES.map(([label, value]) => (
                <option key={value} value={value}>
                  {label}
                </option>
              ))}
            </Select>
          </label>
          {error && <p className="text-sm text-danger">{error}</p>}
          <div className="flex justify-end gap-2">
            <Button variant="secondary" onClick={close}>
              Cancel
            </Button>
            <Button onClick={() => void create()} disabled={creating}>
              {creating ? 'Creating...' : 'Create Invite Link'}
            </Button>
          </div>
        </div>
      );
}
