import { useServerStore } from '../../stores/serverStore';
import { useUIStore } from '../../stores/uiStore';
import { Button } from '../ui';

/** "This Realm has changed": a realm presenting a new identity, to re-approve, remove or leave for now. */
export function RealmChangePrompt() {
  const promptUrl = useUIStore((s) => s.realmTrustPromptUrl);
  const servers = useServerStore((s) => s.servers);
  const named = promptUrl ? servers.find((s) => s.url === promptUrl) : undefined;
  const realm = named ?? servers.find((s) => s.realmTrust?.state === 'changed');
  if (!realm || realm.realmTrust?.state !== 'changed') return null;
  const clear = () => useUIStore.getState().setRealmTrustPromptUrl(null);
  return (
    <div className="flex flex-wrap items-center gap-3 bg-danger/20 px-4 py-2 text-sm" role="alert" data-testid="realm-change-prompt">
      <div className="min-w-0 flex-1">
        <div className="font-semibold">This Realm has changed</div>
        <div className="text-text-secondary">
          {realm.name} is presenting a new identity. It may have been reset or replaced. Re-approve before using it again.
        </div>
      </div>
      <Button
        size="sm"
        onClick={() => {
          void useServerStore.getState().verifyRealmTrust(realm.url, true);
          clear();
        }}
      >
        Review &amp; Re-approve
      </Button>
      <Button
        size="sm"
        variant="danger"
        onClick={() => {
          useServerStore.getState().removeServer(realm.url);
          clear();
        }}
      >
        Remove Realm
      </Button>
      <Button size="sm" variant="ghost" onClick={clear}>
        Not now
      </Button>
    </div>
  );
}
