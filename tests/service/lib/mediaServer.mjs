// The media server the voice tests join: a LiveKit server built by
// scripts/setup-media-server, kept to loopback. Run it only inside a private
// network namespace (unshare -n): the browser and the server would otherwise
// find and use the machine's other addresses for media.
import { spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { existsSync } from 'node:fs';
import { homedir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { AccessToken } from 'livekit-server-sdk';

export const MEDIA_SERVER_VERSION = 'v1.13.5';

/** Where scripts/setup-media-server keeps the binary (LIVEKIT_SERVER_BIN overrides). */
export function mediaServerBinary(env = process.env) {
  if (env.LIVEKIT_SERVER_BIN) return env.LIVEKIT_SERVER_BIN;
  const cache = env.VANTORIA_CACHE_DIR ?? join(env.XDG_CACHE_HOME ?? join(homedir(), '.cache'), 'vantoria');
  return join(cache, 'livekit-server', MEDIA_SERVER_VERSION, 'livekit-server');
}

/**
 * The server's configuration for ports base (HTTP and signalling), base+1
 * (ICE over TCP) and base+2 (ICE over UDP). JSON is YAML, which the server reads.
 */
export function mediaServerConfig({ port, apiKey, apiSecret, logLevel = 'warn' }) {
  return {
    port,
    bind_addresses: ['127.0.0.1'],
    rtc: {
      tcp_port: port + 1,
      udp_port: port + 2,
      node_ip: '127.0.0.1',
      use_external_ip: false,
      // without it the server opens no UDP socket on loopback
      enable_loopback_candidate: true,
      interfaces: { includes: ['lo'] },
      // else clients are handed public STUN servers
      stun_servers: ['127.0.0.1:3478'],
    },
    // the fake microphone only beeps: count it as speaking
    audio: { min_percentile: 10, update_interval: 500 },
    keys: { [apiKey]: apiSecret },
    logging: { level: logLevel },
  };
}

async function answersOk(url) {
  try {
    const res = await fetch(url, { signal: AbortSignal.timeout(1000) });
    return res.ok && (await res.text()).trim() === 'OK';
  } catch {
    return false;
  }
}

/**
 * Starts the server and waits until GET / on its port answers "OK". Resolves to
 * { url (ws://), httpUrl, port, pid, apiKey, apiSecret, token(), stop() }.
 */
export async function startMediaServer({ port = 7880, binary = mediaServerBinary(), readyTimeoutMs = 20000, logLevel, apiSecret = randomBytes(32).toString('hex') } = {}) {
  if (!existsSync(binary)) throw new Error(`no media server at ${binary}: run scripts/setup`);
  const apiKey = 'vantoria-test';
  const config = mediaServerConfig({ port, apiKey, apiSecret, logLevel });
  const child = spawn(binary, [], {
    env: { ...process.env, LIVEKIT_CONFIG: JSON.stringify(config) },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let log = '';
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (text) => {
    log = (log + text).slice(-8000);
  });
  let exited = null;
  const exit = new Promise((resolve) =>
    child.once('exit', (code, signal) => {
      exited = { code, signal };
      resolve(exited);
    }),
  );

  const stop = async () => {
    if (exited) return exited;
    // A TERM right after start can be swallowed while the server sets up its
    // signal handling: send it again after 2 s, then kill.
    for (const signal of ['SIGTERM', 'SIGTERM', 'SIGKILL']) {
      try {
        process.kill(child.pid, signal);
      } catch {
        break;
      }
      const done = await Promise.race([exit, sleep(2000, null)]);
      if (done) return done;
    }
    return exit;
  };

  const httpUrl = `http://127.0.0.1:${port}`;
  const deadline = Date.now() + readyTimeoutMs;
  while (!(await answersOk(`${httpUrl}/`))) {
    if (exited) throw new Error(`media server exited (${exited.code ?? exited.signal}) before it was ready:\n${log}`);
    if (Date.now() > deadline) {
      await stop();
      throw new Error(`media server not ready on ${httpUrl} after ${readyTimeoutMs} ms:\n${log}`);
    }
    await sleep(100);
  }

  return {
    url: `ws://127.0.0.1:${port}`,
    httpUrl,
    port,
    pid: child.pid,
    apiKey,
    apiSecret,
    log: () => log,
    /** A room token for `identity` in `room`, allowed to publish, subscribe and send data (`secret` signs it otherwise). */
    token({ identity, room, name, ttlSeconds = 3600, secret = apiSecret }) {
      const at = new AccessToken(apiKey, secret, { identity: String(identity), name, ttl: ttlSeconds });
      at.addGrant({ roomJoin: true, room, canPublish: true, canSubscribe: true, canPublishData: true });
      return at.toJwt();
    },
    stop,
  };
}
