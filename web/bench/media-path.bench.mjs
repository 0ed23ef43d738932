// The road of media frames between the program's page and its media service,
// as built (a WebSocket to the service on 127.0.0.1 with the launch's secret)
// against the alternative (the page bridge, `__KEVRA__.core.invoke`), both
// carrying 20 ms frames of 16-bit mono PCM at 48 kHz (1,920 bytes), inside the
// program under WebDriver. Run in a private network namespace (scripts/bench).
//   up        a frame to the native side and a small answer back, one at a time
//             (WebSocket: the frame, then a command the service answers in
//             order; bridge: a no-op command given the frame as its bytes);
//   round     a frame there and back (WebSocket: a binary message on a data
//             channel from one of the layer's peer connections to another in the
//             service, which hands it back to the page; bridge: an event carrying
//             the frame, emitted by the page and pushed back into it);
//   paced     STREAMS streams of 50 frames a second for 10 s, each frame a round
//             trip as above: the delay's p50 and p99, and the page's main thread
//             time per frame (sending and receiving);
//   cost      the page's main thread time per frame sent, 2,000 sends in a batch
//             (WebKit rounds performance.now() to whole milliseconds).
import { setTimeout as sleep } from 'node:timers/promises';
import { launch, makeHome, waitFor } from '../../tests/desktop/harness.mjs';
import { assertLoopbackOnly } from '../../tests/media/harness.mjs';
import { startService } from '../../tests/service/server.mjs';

const STREAMS = Number(process.env.PATH_STREAMS ?? 6);

// In the program's page: both roads, measured alike. Answers the figures.
const MEASURE = async (streams) => {
  const FRAME = 1920;
  const frame = new Uint8Array(FRAME);
  for (let i = 0; i < FRAME; i++) frame[i] = (i * 7) & 255;
  const invoke = window.__KEVRA__.core.invoke;
  const listen = window.__KEVRA__.event.listen;
  const now = () => performance.now();
  const pct = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.ceil((p / 100) * xs.length) - 1)];
  const out = {};

  // ---- WebSocket: a line of its own to the service
  const endpoint = await invoke('media_endpoint', {});
  const open = () =>
    new Promise((resolve, reject) => {
      const ws = new WebSocket(endpoint.url, `vantoria-media.${endpoint.secret}`);
      ws.binaryType = 'arraybuffer';
      ws.onopen = () => resolve(ws);
      ws.onerror = () => reject(new Error('no media socket'));
    });
  const ws = await open();
  let nextId = 1;
  const waiting = new Map();
  ws.onmessage = (e) => {
    if (typeof e.data !== 'string') return;
    const m = JSON.parse(e.data);
    waiting.get(m.id)?.();
    waiting.delete(m.id);
  };
  const binary = new Uint8Array(4 + FRAME);
  binary[0] = 1; // audio to send, on a transceiver this line does not have: read and dropped
  binary[3] = 99;
  binary.set(frame, 4);
  const wsUp = (withFrame) =>
    new Promise((resolve) => {
      const id = nextId++;
      waiting.set(id, resolve);
      if (withFrame) ws.send(binary);
      ws.send(JSON.stringify({ id, op: 'setDirection', tid: 99, direction: 'sendrecv' }));
    });
  const bridgeUp = () => invoke('get_app_version', frame.buffer.slice(0));
  const sequential = async (fn, n = 1000) => {
    for (let i = 0; i < 100; i++) await fn();
    const t = now();
    for (let i = 0; i < n; i++) await fn();
    return (now() - t) / n;
  };
  out.up = {
    'WebSocket, command alone': await sequential(() => wsUp(false)),
    'WebSocket, frame + command': await sequential(() => wsUp(true)),
    'bridge, no-op alone': await sequential(() => invoke('get_app_version')),
    'bridge, no-op given the frame': await sequential(bridgeUp),
  };

  // page cost of sending: a batch of sends
  const batch = async (fn, n = 2000) => {
    const t = now();
    for (let i = 0; i < n; i++) fn();
    const spent = (now() - t) / n;
    return spent;
  };
  const costWs = await batch(() => ws.send(binary));
  await wsUp(false);
  const pendingBridge = [];
  const costBridge = await batch(() => pendingBridge.push(bridgeUp()));
  await Promise.all(pendingBridge);
  out.cost = { WebSocket: costWs, bridge: costBridge };

  // ---- round trips of a frame
  // WebSocket: a data channel between two of the layer's peer connections in the service
  const a = new RTCPeerConnection();
  const b = new RTCPeerConnection();
  a.onicecandidate = (e) => e.candidate && b.addIceCandidate(e.candidate);
  b.onicecandidate = (e) => e.candidate && a.addIceCandidate(e.candidate);
  const channel = a.createDataChannel('bench', { ordered: true });
  channel.binaryType = 'arraybuffer';
  const far = new Promise((resolve) => (b.ondatachannel = (e) => resolve(e.channel)));
  await a.setLocalDescription(await a.createOffer());
  await b.setRemoteDescription(a.localDescription);
  await b.setLocalDescription(await b.createAnswer());
  await a.setRemoteDescription(b.localDescription);
  const echo = await far;
  echo.binaryType = 'arraybuffer';
  await new Promise((resolve) => (channel.readyState === 'open' ? resolve() : (channel.onopen = resolve)));
  // a frame sent on one end is read on the other: page → service → (SCTP on loopback) → service → page
  let wsWaiting = [];
  echo.onmessage = () => wsWaiting.shift()?.();
  const wsRound = () => new Promise((resolve) => (wsWaiting.push(resolve), channel.send(frame)));

  let bridgeWaiting = [];
  const unlisten = await listen('bench-frame', (e) => {
    // decode as the layer would have to
    const s = atob(e.payload);
    const pcm = new Uint8Array(s.length);
    for (let i = 0; i < s.length; i++) pcm[i] = s.charCodeAt(i);
    bridgeWaiting.shift()?.(pcm);
  });
  const base64 = (bytes) => {
    let s = '';
    for (let i = 0; i < bytes.length; i++) s += String.fromCharCode(bytes[i]);
    return btoa(s);
  };
  const bridgeRound = () => new Promise((resolve) => (bridgeWaiting.push(resolve), invoke('plugin:event|emit', { event: 'bench-frame', payload: base64(frame) })));
  out.round = {
    'WebSocket (data channel to a second peer connection)': await sequential(wsRound, 500),
    'bridge (event pushed back)': await sequential(bridgeRound, 500),
  };

  // ---- paced: `streams` streams at 50 frames a second, each frame a round trip
  const paced = async (round) => {
    const delays = [];
    const end = now() + 10_000;
    let busy = 0;
    const timers = [];
    await new Promise((resolve) => {
      let running = streams;
      for (let s = 0; s < streams; s++) {
        const t = setInterval(() => {
          if (now() > end) {
            clearInterval(t);
            if (--running === 0) setTimeout(resolve, 200);
            return;
          }
          const sent = now();
          round().then(() => delays.push(now() - sent));
          busy += now() - sent;
        }, 20);
        timers.push(t);
      }
    });
    // main-thread time: the time the page took from a probe timer's wanted tick
    return { frames: delays.length, p50: pct(delays, 50), p99: pct(delays, 99), sendMs: busy / Math.max(1, delays.length) };
  };
  // how late a 5 ms probe timer runs: the page's main thread being busy shows as lateness
  const withLateness = async (fn) => {
    const late = [];
    let last = now();
    const probe = setInterval(() => {
      const t = now();
      late.push(t - last - 5);
      last = t;
    }, 5);
    const r = await fn();
    clearInterval(probe);
    return { ...r, lateP99: pct(late, 99) };
  };
  out.paced = {
    WebSocket: await withLateness(() => paced(wsRound)),
    bridge: await withLateness(() => paced(bridgeRound)),
  };
  unlisten();
  a.close();
  b.close();
  ws.close();
  return out;
};

async function main() {
  assertLoopbackOnly();
  const service = await startService({ centralPort: 4100, realmPorts: [] });
  const home = makeHome();
  const app = await launch({ env: home.env });
  try {
    await waitFor(() => app.exec(`return document.readyState === 'complete' && !!window.__KEVRA__`), { what: 'page' });
    await sleep(2000);
    await app.request('POST', '/timeouts', { script: 300_000 });
    const r = await app.run(`return await (${MEASURE})(${STREAMS})`);
    if (!r.ok) throw new Error(r.e);
    const f = (x) => x.toFixed(3);
    const { up, cost, round, paced } = r.v;
    console.log('Media frames between page and native (20 ms of 16-bit mono PCM, 1,920 bytes), in the program:');
    console.log('| road | ms per frame, one at a time |');
    console.log('|---|---|');
    for (const k of ['WebSocket, command alone', 'WebSocket, frame + command', 'bridge, no-op alone', 'bridge, no-op given the frame']) console.log(`| up: ${k} | ${f(up[k])} |`);
    for (const [k, v] of Object.entries(round)) console.log(`| there and back: ${k} | ${f(v)} |`);
    console.log(`| page time per frame sent (batch of 2,000): WebSocket | ${f(cost.WebSocket)} |`);
    console.log(`| page time per frame sent (batch of 2,000): bridge | ${f(cost.bridge)} |`);
    console.log(`\n${STREAMS} streams at 50 frames a second for 10 s, each frame there and back:`);
    console.log('| road | frames | delay p50 (ms) | delay p99 (ms) | page time per send (ms) | 5 ms timer lateness p99 (ms) |');
    console.log('|---|---|---|---|---|---|');
    for (const [k, v] of Object.entries(paced)) console.log(`| ${k} | ${v.frames} | ${f(v.p50)} | ${f(v.p99)} | ${f(v.sendMs)} | ${f(v.lateP99)} |`);
  } finally {
    await app.close();
    await service.close();
    home.cleanup();
  }
}

await main();
