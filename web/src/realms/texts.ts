// The realm registry's and the realm rail's fixed texts.

export const SERVER_TEXTS = {
  httpsOnlyUnreachable: 'This server seems reachable over http only, and this page requires HTTPS.',
  httpsUnreachable: 'Could not reach this server over HTTPS. Check SSL certificate, port forwarding, and firewall settings.',
  removedFromServer: 'You were removed from this server.',
  decentralizedOnly: 'Server your attempting to connect to is Decentralized Only, login/register directly with that server.',
  centralAuthHttpsFailed: 'Server reached, but central authentication over HTTPS failed. Verify reverse proxy and TLS config.',
  centralAuthHttpOnly: 'Connected to invite metadata, but central auth to this server failed because it is HTTP-only from an HTTPS page.',
  couldNotConnect: 'Could not connect to server. Check the URL and try again.',
  couldNotConnectHttps: 'Could not connect to server. The server may not support HTTPS.',
  addFailed: 'Failed to add server',
  trustFailed: 'Realm trust verification failed',
  kicked: 'You were kicked from this server.',
} as const;

/** The add dialog's text for a failure of `addServer`. */
export function addServerErrorText(err: unknown, pageProtocol: string): string {
  const message = err instanceof Error ? err.message : typeof err === 'string' ? err : '';
  if (message === SERVER_TEXTS.decentralizedOnly) return message;
  if (message.includes('Network Error') || message.includes('connect')) {
    return pageProtocol === 'https:' ? SERVER_TEXTS.couldNotConnectHttps : SERVER_TEXTS.couldNotConnect;
  }
  return message.trim() !== '' ? message : SERVER_TEXTS.addFailed;
}
