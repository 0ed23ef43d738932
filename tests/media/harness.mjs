// Shared set-up for the tests that join real media: the test service with its
// media server, Chromium (Debian's, through playwright-core) with fake capture
// devices, and a bare page that joins a room with livekit-client alone.
// Everything here listens on loopback; run it inside a private network
// namespace that has only loopback (see scripts/test).
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { networkInterfaces } from 'node:os';
import { fileURLToPath } from 'node:url';
import { startService } from '../service/server.mjs';

const web = new URL('../../web/', import.meta.url);
const requireFromWeb = createRequire(new URL('package.json', web));
const { chromium } = requireFromWeb('playwright-core');

export const CHROMIUM_MEDIA_FLAGS = [
  '--use-fake-device-for-media-stream',
  '--use-fake-ui-for-media-stream',
  '--autoplay-policy=no-user-gesture-required',
  '--allow-loopback-in-peer-connection',
];

/** Refuses to start media anywhere but in a namespace whose only interface is loopback. */
export function assertLoopbackOnly() {
  const names = Object.keys(networkInterfaces());
  if (names.some((n) => n !== 'lo')) {
    throw new Error(
      `media tests run only in a private network namespace with loopback alone (found ${names.join(', ')}): ` +
        `unshare -n bash -c 'ip link set lo up; node --test tests/media/'`,
    );
  }
}

// `fakeFps`: the frame rate of the fake camera and screen (Chromium's own is 20, below many a share's rate).
export async function launchChromium({ fakeFps } = {}) {
  const args = fakeFps ? CHROMIUM_MEDIA_FLAGS.map((f) => (f === '--use-fake-device-for-media-stream' ? `${f}=fps=${fakeFps}` : f)) : CHROMIUM_MEDIA_FLAGS;
  return chromium.launch({ executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium', args });
}

export async function startMediaService({ mediaPort = 7880 } = {}) {
  return startService({ centralPort: 0, realmPorts: [0], mediaPort });
}

/** A realm token for a member, then a media token through the realm's POST /api/media/token (`context`: voice or theater). */
export async function mediaTokenFor(realmUrl, username, channelId, context = 'voice') {
  const post = async (path, body, bearer) => {
    const res = await fetch(`${realmUrl}${path}`, {
      method: 'POST',
      headers: { 'content-type': 'application/json', ...(bearer ? { authorization: `Bearer ${bearer}` } : {}) },
      body: JSON.stringify(body),
    });
    if (!res.ok) throw new Error(`${path}: ${res.status} ${await res.text()}`);
    return res.json();
  };
  const { token } = await post('/__test/token', { username });
  return post('/api/media/token', { context, channelId }, token);
}

const BARE_PAGE = `<!doctype html>
<meta charset="utf-8">
<title>bare room</title>
<script src="/livekit-client.js"></script>
<script>
  // Remote audio reads as silence in Web Audio unless it also plays in a media
  // element; a muted one is enough.
  window.levels = [];
  window.firstAudioAt = null;
  // one analyser per remote audio track ({ from: identity, analyser }), for telling tones apart
  window.analysers = [];
  // raw: the microphone as captured, without the browser's echo cancelling, noise suppression and gain control
  // (which wear a steady test tone down)
  window.joinRoom = async (url, token, { raw = false } = {}) => {
    const room = new LivekitClient.Room({ adaptiveStream: true, dynacast: false });
    window.room = room;
    const ctx = new AudioContext();
    room.on(LivekitClient.RoomEvent.TrackSubscribed, (track, _pub, participant) => {
      if (track.kind !== 'audio') return;
      const stream = new MediaStream([track.mediaStreamTrack]);
      const el = new Audio();
      el.muted = true;
      el.srcObject = stream;
      el.play().catch(() => {});
      const analyser = ctx.createAnalyser();
      analyser.fftSize = 2048;
      ctx.createMediaStreamSource(stream).connect(analyser);
      window.analysers.push({ from: participant.identity, analyser });
      const buf = new Float32Array(analyser.fftSize);
      setInterval(() => {
        analyser.getFloatTimeDomainData(buf);
        let sum = 0;
        for (const v of buf) sum += v * v;
        const rms = Math.sqrt(sum / buf.length);
        if (rms > 0 && window.firstAudioAt === null) window.firstAudioAt = performance.now();
        window.levels.push({ t: performance.now(), rms, from: participant.identity });
      }, 50);
    });
    window.joinStartedAt = performance.now();
    await room.connect(url, token);
    await room.localParticipant.setMicrophoneEnabled(true, raw ? { echoCancellation: false, noiseSuppression: false, autoGainControl: false } : undefined);
    return room.localParticipant.identity;
  };
  // RMS of the remote audio over the last second.
  window.loudness = () => {
    const now = performance.now();
    const last = window.levels.filter((l) => now - l.t <= 1000);
    if (last.length === 0) return 0;
    return Math.sqrt(last.reduce((a, l) => a + l.rms * l.rms, 0) / last.length);
  };
  // The amplitude of each of \`frequencies\` (Hz) in the remote audio over \`ms\` (only \`from\`'s, given an identity): a
  // Goertzel filter over a Hann window of each analyser frame (a sine of amplitude A reads A), the loudest track's per
  // frame, averaged over the frames.
  window.toneLevels = async (frequencies, ms = 500, from = null) => {
    const sums = frequencies.map(() => 0);
    let frames = 0;
    const end = performance.now() + ms;
    while (performance.now() < end) {
      const best = frequencies.map(() => 0);
      for (const { analyser } of window.analysers.filter((a) => from === null || a.from === from)) {
        const frame = new Float32Array(analyser.fftSize);
        analyser.getFloatTimeDomainData(frame);
        const n = frame.length;
        frequencies.forEach((f, i) => {
          const coeff = 2 * Math.cos((2 * Math.PI * f) / analyser.context.sampleRate);
          let s1 = 0, s2 = 0, windowSum = 0;
          for (let k = 0; k < n; k++) {
            const w = 0.5 - 0.5 * Math.cos((2 * Math.PI * k) / (n - 1));
            windowSum += w;
            const s0 = frame[k] * w + coeff * s1 - s2;
            s2 = s1;
            s1 = s0;
          }
          best[i] = Math.max(best[i], (2 * Math.sqrt(Math.max(s1 * s1 + s2 * s2 - coeff * s1 * s2, 0))) / windowSum);
        });
      }
      best.forEach((v, i) => (sums[i] += v));
      frames++;
      await new Promise((r) => setTimeout(r, 50));
    }
    return Object.fromEntries(frequencies.map((f, i) => [f, frames ? sums[i] / frames : 0]));
  };
  window.remoteIdentities = () => [...window.room.remoteParticipants.values()].map((p) => p.identity);
</script>`;

/** Serves the bare page, livekit-client's browser build and any `extra` scripts (path → text) on a loopback port. */
export async function serveBarePage(extra = new Map()) {
  const lib = readFileSync(fileURLToPath(new URL('node_modules/livekit-client/dist/livekit-client.umd.js', web)));
  const server = createServer((req, res) => {
    if (req.url === '/livekit-client.js') {
      res.writeHead(200, { 'content-type': 'text/javascript' }).end(lib);
    } else if (extra.has(req.url)) {
      res.writeHead(200, { 'content-type': 'text/javascript' }).end(extra.get(req.url));
    } else if (req.url === '/' || req.url === '/index.html') {
      res.writeHead(200, { 'content-type': 'text/html' }).end(BARE_PAGE);
    } else {
      res.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

/** Polls `probe` until it answers a truthy value or `ms` pass; returns the last answer. */
export async function eventually(probe, ms = 20000, every = 100) {
  const deadline = Date.now() + ms;
  let last;
  for (;;) {
    last = await probe();
    if (last || Date.now() > deadline) return last;
    await new Promise((r) => setTimeout(r, every));
  }
}
