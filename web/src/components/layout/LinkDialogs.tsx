import { useEffect, useRef, useState } from 'react';
import { useNavigate } from 'react-router';
import { authApi, resolveCentralMediaUrl } from '../../api/central';
import { readFailure } from '../../api/errors';
import { InvitePreviewSchema, readRecord } from '../../api/schemas';
import { isDesktop } from '../../lib/desktop';
import { isPlainObject } from '../../lib/storage';
import { safeUrl } from '../../lib/safeUrl';
import { useAuthStore } from '../../auth/store';
import { useUIStore } from '../../layout/store';
import { Button, Modal, DialogActions } from '../ui';
import { isInviteCode } from './dialogRules';
import { openOutside } from '../../lib/openOutside';
import { layoutServices } from './services';

export function ExternalLinkDialog() {
  const open = useUIStore((s) => s.activeModal === 'externalLink');
  const data = useUIStore((s) => (s.activeModal === 'externalLink' ? s.modalData : null));
  const close = useUIStore((s) => s.closeModal);
  const url = isPlainObject(data) && typeof data.url === 'string' ? data.url : '';
  return (
    <Modal open={open} onClose={close} title="External Link">
      <p className="text-text-secondary">
        {isDesktop() ? 'This link is going to open your default browser.' : 'This link is going to open another browser tab.'}
      </p>
      <p className="mt-2 break-all rounded bg-bg-input p-2 font-mono text-sm" data-testid="external-url">
        {url}
      </p>
      <DialogActions>
        <Button variant="secondary" onClick={close}>
          Go Back
        </Button>
        <Button
          onClick={() => {
            close();
            // only http(s) addresses leave the client
            openOutside(url);
          }}
        >
          Visit Site
        </Button>
      </DialogActions>
    </Modal>
  );
}

interface InvitePreview {
  serverName?: string;
  serverDescription?: string;
  serverIcon?: string | null;
  serverBanner?: string | null;
  memberCount?: number;
  usesRemaining?: number;
  serverUrl?: string;
}

const ACCEPT_CLOSE_MS = 900;

function inviteFailure(err: unknown, fallback: string): string {
  const f = readFailure(err);
  if (f.status === 410) return f.error ?? 'Invite expired or used up';
  return fallback;
}

export function InviteEmbedDialog() {
  const open = useUIStore((s) => s.activeModal === 'inviteEmbed');
  const data = useUIStore((s) => (s.activeModal === 'inviteEmbed' ? s.modalData : null));
  const close = useUIStore((s) => s.closeModal);
  const code = isPlainObject(data) && typeof data.code === 'string' ? data.code : '';
  return open ? <InviteEmbedBody key={code} code={code} close={close} /> : null;
}

function InviteEmbedBody({ code, close }: { code: string; close: () => void }) {
  const signedIn = useAuthStore((s) => s.isAuthenticated);
  const central = useAuthStore((s) => s.user?.accountType === 'central');
  const navigate = useNavigate();
  const valid = isInviteCode(code);
  const [invite, setInvite] = useState<InvitePreview | null>(null);
  const [error, setError] = useState<string | null>(valid ? null : 'Invalid invite code');
  const [accepting, setAccepting] = useState(false);
  const [accepted, setAccepted] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => {
    // no request for a code that cannot be one
    if (!valid) return;
    let live = true;
    authApi.get(`/api/invites/${encodeURIComponent(code)}`).then(
      (r) => live && setInvite(readRecord(InvitePreviewSchema, r.data, 'invite') ?? {}),
      (err: unknown) => {
        if (!live) return;
        const status = readFailure(err).status;
        setError(status === 404 ? 'Invalid invite code' : inviteFailure(err, 'Failed to load invite'));
      },
    );
    return () => {
      live = false;
    };
  }, [code, valid]);

  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);

  const accept = async () => {
    if (!invite) return;
    setAccepting(true);
    setError(null);
    try {
      const reply = await authApi.post(`/api/invites/${encodeURIComponent(code)}/accept`);
      const address = readRecord(InvitePreviewSchema, reply.data, 'accepted invite')?.serverUrl || invite.serverUrl;
      if (!address) {
        setError('Invite accepted, but no server URL was returned.');
        return;
      }
      setAccepted(true);
      if (central) {
        await layoutServices().addRealmFromInvite(address, code);
        timer.current = setTimeout(close, ACCEPT_CLOSE_MS);
      } else {
        const target = safeUrl(address);
        timer.current = setTimeout(() => {
          if (target) window.location.href = target;
        }, ACCEPT_CLOSE_MS);
      }
    } catch (err) {
      const f = readFailure(err);
      const message = f.error ?? (err instanceof Error ? err.message : '');
      setError(f.status === 410 ? (f.error ?? 'Invite expired or used up') : message || 'Failed to accept invite');
    } finally {
      setAccepting(false);
    }
  };

  if (error && !invite) {
    return (
      <Modal open onClose={close} title="Invite unavailable">
        <p className="text-danger" data-testid="invite-error">
          {error}
        </p>
        <DialogActions>
          <Button variant="secondary" onClick={close}>
            Close
          </Button>
        </DialogActions>
      </Modal>
    );
  }

  const banner = resolveCentralMediaUrl(invite?.serverBanner);
  const icon = resolveCentralMediaUrl(invite?.serverIcon);
  const name = invite?.serverName ?? '';
  return (
    <Modal open onClose={close} title={name || 'Invite'}>
      {!invite ? (
        <p className="text-text-hint">Loading...</p>
      ) : accepted ? (
        <div data-testid="invite-accepted">
          <p className="font-semibold">Invite accepted</p>
          <p className="text-text-secondary">Opening {name}...</p>
        </div>
      ) : (
        <div className="flex flex-col gap-3" data-testid="invite-card">
          {banner && <img src={banner} alt="" className="h-24 w-full rounded object-cover" />}
          <div className="flex items-center gap-3">
            {icon ? <img src={icon} alt="" className="h-12 w-12 rounded-full" /> : <span className="text-4xl" aria-hidden>🏰</span>}
            <div>
              <div className="text-lg font-semibold">{name}</div>
              {invite.serverDescription && <div className="text-sm text-text-secondary">{invite.serverDescription}</div>}
            </div>
          </div>
          <div className="text-sm text-text-hint">Invite code: {code}</div>
          <div className="text-sm">
            {invite.memberCount ?? 0} members
            {(invite.usesRemaining ?? 0) > 0 && <span> · {invite.usesRemaining} uses left</span>}
          </div>
          {error && <p className="text-sm text-danger">{error}</p>}
          {signedIn ? (
            <div className="flex justify-end gap-2">
              <Button variant="secondary" onClick={close}>
                No, thanks
              </Button>
              <Button disabled={accepting} onClick={() => void accept()}>
                {accepting ? 'Accepting...' : 'Accept Invite'}
              </Button>
            </div>
          ) : (
            <>
              <p className="text-sm">You need to log in before joining this server.</p>
              <div className="flex justify-end gap-2">
                <Button variant="secondary" onClick={close}>
                  No, thanks
                </Button>
                <Button
                  onClick={() => {
                    close();
                    navigate(`/invite/${encodeURIComponent(code)}`);
                  }}
                >
                  Login to Join
                </Button>
              </div>
            </>
          )}
        </div>
      )}
    </Modal>
  );
}
