import { useParams } from 'react-router';

// Placeholder for the realm invite page; loaded as its own chunk on first use.
export default function InvitePage() {
  const { code = '' } = useParams();
  return (
    <main className="flex h-full flex-col items-center justify-center gap-2 p-6" data-testid="invite-page">
      <h1 className="text-2xl font-semibold">Vantoria</h1>
      <p className="text-gray-400">
        Invite <code className="font-mono text-gray-200" data-testid="invite-code">{code}</code>
      </p>
    </main>
  );
}
