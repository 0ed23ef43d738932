import { useEffect, useState, type FormEvent } from 'react';
import { Button, Input } from '../ui';
import { isRealmAdmin } from '../../auth/authRules';
import { fetchNeedsAdmin, useAuthStore } from '../../auth/store';
import { AUTH_TEXTS as T } from '../../auth/texts';
import { FormError } from './AuthCard';

/** Offered on a realm that has no owner yet to a signed-in user who is not already its owner or an admin. */
export function OwnerClaimBanner() {
  const user = useAuthStore((s) => s.user);
  const serverUrl = useAuthStore((s) => s.serverUrl);
  const error = useAuthStore((s) => s.error);
  const loading = useAuthStore((s) => s.loading);
  const [needsAdmin, setNeedsAdmin] = useState(false);
  const [open, setOpen] = useState(false);
  const [setupToken, setSetupToken] = useState('');
  const eligible = user !== null && !isRealmAdmin(user) && serverUrl !== null;

  useEffect(() => {
    if (!eligible) return;
    let current = true;
    void fetchNeedsAdmin().then((needed) => current && setNeedsAdmin(needed));
    return () => {
      current = false;
    };
  }, [eligible, serverUrl]);

  if (!eligible || !needsAdmin) return null;

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (setupToken.trim() && (await useAuthStore.getState().claimAdmin(setupToken.trim()))) {
      setNeedsAdmin(false);
      setOpen(false);
    }
  };

  return (
    <div className="flex flex-col gap-2 border-b border-border bg-warning/10 px-4 py-2 text-sm">
      <div className="flex items-center justify-between gap-3">
        <span>{T.noOwnerYet}</span>
        {!open && (
          <Button size="sm" onClick={() => setOpen(true)}>
            {T.claimOwner}
          </Button>
        )}
      </div>
      {open && (
        <form className="flex flex-col gap-2" onSubmit={(e) => void submit(e)}>
          <Input
            placeholder={T.ownerTokenPlaceholder}
            aria-label={T.ownerTokenPlaceholder}
            value={setupToken}
            onChange={(e) => {
              setSetupToken(e.target.value);
              if (useAuthStore.getState().error) useAuthStore.getState().clearError();
            }}
          />
          <FormError text={error} />
          <Button type="submit" size="sm" disabled={loading || !setupToken.trim()}>
            {T.claimOwner}
          </Button>
        </form>
      )}
    </div>
  );
}
