// Test helper: points the shared axios clients (the default one, the central
// sign-in client and the bare central client) at a fake server.
import axios from 'axios';
import { authApi, centralBareApi } from '../central';
import { fakeServer, type Handler } from './fakeHttp';

const clients = [axios, authApi, centralBareApi];
const realAdapters = clients.map((c) => c.defaults.adapter);

/** Answers every request of the shared clients from `handler`; the answer records what was asked. */
export function serveWith(handler: Handler = () => ({ body: { ok: true } })) {
  const server = fakeServer(handler);
  for (const c of clients) c.defaults.adapter = server.adapter;
  return server;
}

/** The shared clients' own adapters again. */
export function stopServing(): void {
  clients.forEach((c, i) => (c.defaults.adapter = realAdapters[i]));
}
