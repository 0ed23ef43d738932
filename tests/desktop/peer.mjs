// A Chromium member in the program's media rooms: a bare page with livekit-client
// alone (tests/media/harness.mjs) whose microphone plays a tone of its own, and
// which measures what it hears of the room in the page.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { CHROMIUM_MEDIA_FLAGS, serveBarePage } from '../media/harness.mjs';

const requireFromWeb = createRequire(new URL('../../web/package.json', import.meta.url));
const { chromium } = requireFromWeb('playwright-core');
const { io } = createRequire(new URL('../service/package.json', import.meta.url))('socket.io-client');

/** A socket.io client of `url` signed in with `token` (as a desktop client), connected; closed when the test ends. */
export async function connectSocket(t, url, token) {
  const socket = io(url, { auth: { token, clientType: 'desktop' }, transports: ['websocket'], reconnection: false, forceNew: true });
  t.after(() => socket.close());
  await new Promise((resolve, reject) => {
    socket.once('connect', resolve);
    socket.once('connect_error', reject);
  });
  return socket;
}

/** Emits `event` with `payload` and answers the acknowledgement, which must say `ok`. */
export async function request(socket, event, payload) {
  const reply = await socket.timeout(5000).emitWithAck(event, payload);
  if (!reply?.ok) throw new Error(`${event}: ${JSON.stringify(reply)}`);
  return reply;
}

/**
 * The realm's side of a member in a voice channel: its socket says "voice:join", so the program lists the member
 * in the channel as a client of the realm would. Closed when the test ends.
 */
export async function joinRealmVoice(t, realmUrl, token, channelId) {
  const socket = await connectSocket(t, realmUrl, token);
  await request(socket, 'voice:join', { channelId, muted: false, deafened: false });
  return socket;
}

/** Chromium, ready to join rooms; its microphone plays `tone` Hz. Everything ends with the test. */
export async function chromiumPeer(t, { tone = 880 } = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'vantoria-peer-'));
  const wav = join(dir, 'tone.wav');
  execFileSync('sox', ['-n', '-r', '48000', '-c', '1', '-b', '16', wav, 'synth', '30', 'sine', String(tone), 'vol', '0.3']);
  const page = await serveBarePage();
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
    args: [...CHROMIUM_MEDIA_FLAGS, `--use-file-for-fake-audio-capture=${wav}`],
  });
  t.after(async () => {
    await browser.close();
    await page.close();
    rmSync(dir, { recursive: true, force: true });
  });
  const tab = await (await browser.newContext()).newPage();
  tab.on('pageerror', (e) => console.error(`[peer] ${e.message}`));
  await tab.goto(page.url);
  return {
    tab,
    /** Joins the room of a media token (`url`, `token`); answers the peer's identity. */
    join: (media) => tab.evaluate(([u, k]) => window.joinRoom(u, k, { raw: true }), [media.url, media.token]),
    leave: () => tab.evaluate(() => window.room.disconnect()),
    /** The RMS of what the peer heard of the room over the last second. */
    loudness: () => tab.evaluate(() => window.loudness()),
    /** The amplitude of each of `frequencies` in what the peer hears over the next `ms` (only `from`'s, given an identity). */
    toneLevels: (frequencies, { ms = 500, from = null } = {}) => tab.evaluate(([f, m, i]) => window.toneLevels(f, m, i), [frequencies, ms, from]),
    remoteIdentities: () => tab.evaluate(() => window.remoteIdentities()),
  };
}
