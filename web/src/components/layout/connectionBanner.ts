import type { ConnectionStatus, RealtimeReconnectPrompt } from '../../layout/store';

// What the connection banner shows, from the interface store's connection fields.

export interface ConnectionInput {
  status: ConnectionStatus;
  isCentral: boolean;
  /** the active realm for a central account, else the session's realm */
  realmInView: string | null;
  blockedUrl: string | null;
  prompt: RealtimeReconnectPrompt | null;
  restartPending: boolean;
  pageProtocol: string;
}

export type ConnectionBannerView =
  | { kind: 'none' }
  | { kind: 'ssl' }
  | { kind: 'stack'; prompt: RealtimeReconnectPrompt | null; restart: boolean; status: 'reconnecting' | 'disconnected' | null };

export function connectionBannerOf(i: ConnectionInput): ConnectionBannerView {
  if (i.status !== 'connected' && i.isCentral && !i.realmInView && !i.blockedUrl && !i.prompt && !i.restartPending) {
    return { kind: 'none' };
  }
  const address = i.blockedUrl ?? i.realmInView;
  if (i.pageProtocol === 'https:' && address?.startsWith('http://')) return { kind: 'ssl' };
  const prompt = i.prompt && i.realmInView && i.prompt.serverUrl === i.realmInView ? i.prompt : null;
  const status = i.restartPending ? null : i.status === 'reconnecting' || i.status === 'disconnected' ? i.status : null;
  if (!prompt && !i.restartPending && !status) return { kind: 'none' };
  return { kind: 'stack', prompt, restart: i.restartPending, status };
}
