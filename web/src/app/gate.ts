// Which top-level view the "*" route shows, first match wins.

export type GateView = 'central' | 'welcome' | 'realm-sign-in' | 'local';

export interface GateInput {
  isAuthenticated: boolean;
  accountType: string | null | undefined;
  serverUrl: string | null;
  hasServerInfo: boolean;
}

export function gateViewOf({ isAuthenticated, accountType, serverUrl, hasServerInfo }: GateInput): GateView {
  if (isAuthenticated && accountType === 'central') return 'central';
  if (!isAuthenticated && !serverUrl && !hasServerInfo) return 'welcome';
  if (!isAuthenticated && serverUrl && hasServerInfo) return 'realm-sign-in';
  if (!serverUrl || !hasServerInfo) return 'welcome';
  if (isAuthenticated) return 'local';
  return 'realm-sign-in';
}
