// The page side of the program's peer-connection layer, built on its own so a
// Chromium page can run it: the page drops the browser's own WebRTC interfaces
// and installs the layer, which then reaches the media service like the
// program's page does. Used to test the layer against a real media server with
// a plain Chromium page as the peer.
import { spawn } from 'node:child_process';
import { appendFileSync } from 'node:fs';
import { once } from 'node:events';
import { createInterface } from 'node:readline';

const web = new URL('../../web/', import.meta.url);
const root = new URL('../../', import.meta.url);

/** The layer as one script (global `VantoriaLayer`) and its worklet files, by path. */
export async function buildLayer() {
  const { createRequire } = await import('node:module');
  const { build } = await import(createRequire(new URL('package.json', web)).resolve('vite'));
  const out = await build({
    configFile: false,
    root: new URL('.', web).pathname,
    logLevel: 'warn',
    build: { write: false, minify: false, lib: { entry: 'src/webrtc/install.ts', formats: ['iife'], name: 'VantoriaLayer' } },
  });
  const files = new Map();
  for (const o of (Array.isArray(out) ? out : [out]).flatMap((b) => b.output)) {
    files.set(o.type === 'chunk' ? '/vantoria-layer.js' : `/${o.fileName}`, o.type === 'chunk' ? o.code : o.source);
  }
  return files;
}

/** Starts the built media service for pages of `origin`; resolves to { url, secret, pid, stop() }. */
export async function startMediaService(origin, binary = process.env.VANTORIA_MEDIA_BINARY ?? new URL('build/vantoria-media', root).pathname) {
  const child = spawn(binary, ['--origin', origin], { stdio: ['ignore', 'pipe', 'pipe'] });
  let log = '';
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (t) => {
    log = (log + t).slice(-20000);
    if (process.env.MEDIA_LOG_FILE) appendFileSync(process.env.MEDIA_LOG_FILE, t);
  });
  const lines = createInterface({ input: child.stdout });
  const first = await Promise.race([
    once(lines, 'line').then(([line]) => line),
    once(child, 'exit').then(([code]) => {
      throw new Error(`media service exited (${code}):\n${log}`);
    }),
  ]);
  const match = /^listening (\d+) ([0-9a-f]{64})$/.exec(first);
  if (!match) throw new Error(`media service said: ${first}`);
  return {
    url: `ws://127.0.0.1:${match[1]}/pc`,
    secret: match[2],
    pid: child.pid,
    log: () => log,
    stop: async () => {
      if (child.exitCode !== null || child.signalCode !== null) return;
      child.kill('SIGTERM');
      await once(child, 'exit');
    },
  };
}

/**
 * A script that, run before the page's own, swaps the browser's WebRTC for the layer. The page keeps the browser's
 * own (fake) microphone: the service records the audio server's only in the program.
 */
export function layerInitScript(endpoint) {
  endpoint = { ...endpoint, microphone: false };
  return `
    for (const name of ['RTCPeerConnection', 'webkitRTCPeerConnection', 'RTCSessionDescription', 'RTCIceCandidate',
      'RTCRtpSender', 'RTCRtpReceiver', 'RTCRtpTransceiver', 'RTCDataChannel']) delete window[name];
    window.__KEVRA__ = { core: { invoke: async (command) => {
      if (command !== 'media_endpoint') throw new Error('unknown command ' + command);
      return ${JSON.stringify(endpoint)};
    } } };
  `;
}
