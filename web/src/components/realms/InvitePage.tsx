import { useEffect, useState, type ReactNode } from 'react';
import { useNavigate, useParams } from 'react-router';
import * as v from 'valibot';
import { authApi, createAuthenticatedApi, resolveCentralMediaUrl } from '../../api/central';
import { useAuthStore } from '../../auth/store';
import { useServerStore } from '../../realms/store';
import { Button, Spinner } from '../ui';
import { followServerAddress, INVITE_CODE, INVITE_TEXTS, inviteFailureText } from '../../markup/inviteRules';
import { plainObject } from '../../api/schemas';
import { readStored } from '../../lib/schema';

// The page of an invite link ("/invite/:code"): the realm's preview, then
// joining it (central accounts add it to their list; others open its address).

interface Preview {
  serverName: string;
  serverDescription: string;
  serverIcon: string | null;
  serverBanner: string | null;
  memberCount: number;
  usesRemaining: number | null;
}

const REDIRECT_MS = 1_500;

const textOr = (fallback: string) => v.optional(v.fallback(v.string(), fallback), fallback);
const PreviewSchema = v.looseObject({
  serverName: textOr(''),
  serverDescription: textOr(''),
  serverIcon: v.optional(v.pipe(v.unknown(), v.transform(resolveCentralMediaUrl)), null),
  serverBanner: v.optional(v.pipe(v.unknown(), v.transform(resolveCentralMediaUrl)), null),
  memberCount: v.optional(v.fallback(v.number(), 0), 0),
  usesRemaining: v.optional(v.fallback(v.nullable(v.number()), null), null),
});

/** The central server's reply to accepting an invite: the address of the realm joined. */
const AcceptReplySchema = plainObject({ serverUrl: v.string() });

/** An invite's preview from the central server; fields of the wrong kind read as empty. */
const readPreview = (value: unknown): Preview => {
  const p = v.parse(v.fallback(PreviewSchema, () => v.parse(PreviewSchema, {})), value);
  return {
    serverName: p.serverName,
    serverDescription: p.serverDescription,
    serverIcon: p.serverIcon ?? null,
    serverBanner: p.serverBanner ?? null,
    memberCount: p.memberCount,
    usesRemaining: p.usesRemaining,
  };
};

export function InvitePage() {
  const { code = '' } = useParams();
  return <InviteView key={code} code={code} />;
}

function InviteView({ code }: { code: string }) {
  const navigate = useNavigate();
  const signedIn = useAuthStore((s) => s.isAuthenticated);
  const [preview, setPreview] = useState<Preview | null>(null);
  const [loadError, setLoadError] = useState<string | null>(() => (INVITE_CODE.test(code) ? null : INVITE_TEXTS.invalid));
  const [accepting, setAccepting] = useState(false);
  const [acceptError, setAcceptError] = useState<string | null>(null);
  const [accepted, setAccepted] = useState(false);

  useEffect(() => {
    let live = true;
    if (!INVITE_CODE.test(code)) return;
    authApi
      .get(`/api/invites/${encodeURIComponent(code)}`)
      .then(({ data }) => live && setPreview(readPreview(data)))
      .catch((err: unknown) => live && setLoadError(inviteFailureText(err, INVITE_TEXTS.loadFailed)));
    return () => {
      live = false;
    };
  }, [code]);

  const accept = async () => {
    setAccepting(true);
    setAcceptError(null);
    try {
      const { data } = await createAuthenticatedApi().post(`/api/invites/${encodeURIComponent(code)}/accept`);
      const serverUrl = readStored(v.nullable(AcceptReplySchema), data, null)?.serverUrl ?? null;
      if (!serverUrl) throw new Error(INVITE_TEXTS.acceptFailed);
      const central = useAuthStore.getState().user?.accountType === 'central';
      if (central) {
        if (!/^https?:\/\//i.test(serverUrl.trim())) throw new Error(INVITE_TEXTS.acceptFailed);
        await useServerStore.getState().addServer(serverUrl, { inviteCode: code });
      }
      setAccepted(true);
      setTimeout(() => {
        if (central) navigate('/app');
        else followServerAddress(serverUrl, { navigate, pageOrigin: window.location.origin });
      }, REDIRECT_MS);
    } catch (err) {
      setAcceptError(inviteFailureText(err, INVITE_TEXTS.acceptFailed));
    } finally {
      setAccepting(false);
    }
  };

  const frame = (body: ReactNode) => (
    <main className="flex h-full items-center justify-center bg-bg-deepest p-6" data-testid="invite-page">
      <div className="w-full max-w-md overflow-hidden rounded-xl border border-border bg-bg-elevated shadow-2xl">{body}</div>
    </main>
  );

  if (loadError) {
    return frame(
      <div className="flex flex-col items-center gap-3 p-8 text-center">
        <h1 className="text-xl font-semibold text-text-primary">{INVITE_TEXTS.unavailable}</h1>
        <p className="text-text-secondary">{loadError}</p>
        <Button onClick={() => navigate('/app')}>Go Home</Button>
      </div>,
    );
  }
  if (!preview) {
    return frame(
      <div className="flex flex-col items-center gap-3 p-8">
        <Spinner size="lg" />
        <p className="text-text-secondary">{INVITE_TEXTS.loading}</p>
      </div>,
    );
  }
  if (accepted) {
    return frame(
      <div className="flex flex-col items-center gap-2 p-8 text-center">
        <h1 className="text-xl font-semibold text-text-primary">Invite Accepted!</h1>
        <p className="text-text-secondary">{`Redirecting to ${preview.serverName}...`}</p>
      </div>,
    );
  }
  return frame(
    <>
      {preview.serverBanner && <img src={preview.serverBanner} alt="" className="h-32 w-full object-cover" />}
      <div className="flex flex-col items-center gap-3 p-6 text-center">
        {preview.serverIcon ? (
          <img src={preview.serverIcon} alt="" className="h-20 w-20 rounded-2xl object-cover" />
        ) : (
          <span className="text-5xl" aria-hidden="true">
            🏰
          </span>
        )}
        <p className="text-sm text-text-hint">
          <span aria-hidden="true">🏰 </span>
          You've been invited to join this Vantoria server
        </p>
        <h1 className="text-2xl font-semibold text-text-primary">{preview.serverName}</h1>
        {preview.serverDescription && <p className="text-text-secondary">{preview.serverDescription}</p>}
        <p className="text-sm text-text-hint">
          {`${preview.memberCount} members`}
          {preview.usesRemaining !== null && preview.usesRemaining > 0 && ` · ${preview.usesRemaining} uses left`}
        </p>
        {acceptError && <p className="text-sm text-danger">{acceptError}</p>}
        {signedIn ? (
          <div className="flex w-full flex-col gap-2">
            <Button onClick={() => void accept()} disabled={accepting}>
              {accepting ? 'Accepting...' : 'Accept Invite'}
            </Button>
            <Button variant="ghost" onClick={() => navigate('/app')}>
              No, thanks
            </Button>
          </div>
        ) : (
          <div className="flex w-full flex-col gap-2">
            <p className="text-text-secondary">You need to log in before joining this server.</p>
            <Button onClick={() => navigate(`/app?invite=${encodeURIComponent(code)}`)}>Login to Join</Button>
          </div>
        )}
      </div>
    </>,
  );
}

