// The local test service: one replacement central server and one or more
// realms, each an HTTP + socket.io listener on 127.0.0.1.
//
//   node tests/service/server.mjs --central 4100 --realm 4200 [--realm 4201 ...] [--media-server 7880]
//
// Port 0 picks a free port. --media-server also starts the LiveKit media server
// on that port (and the next two) for the realms' media tokens; run that only
// inside a private network namespace (see lib/mediaServer.mjs). When
// everything is up it prints one line:
//   vantoria-test-service ready {"central":"http://127.0.0.1:4100","realms":["http://127.0.0.1:4200"],"media":"ws://127.0.0.1:7880"}
// and runs until SIGINT or SIGTERM (or until its standard input closes, with --exit-with-stdin).
import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { centralApi } from './lib/central.mjs';
import { TestServer } from './lib/listener.mjs';
import { realmApi } from './lib/realm.mjs';
import { TokenSigner } from './lib/tokens.mjs';
import { startMediaServer } from './lib/mediaServer.mjs';

export const READY_PREFIX = 'vantoria-test-service ready ';

/**
 * Starts the central server and the realms, and with `mediaPort` the media
 * server; resolves to { central, realms, media, urls, restartMedia, close }.
 */
export async function startService({ centralPort = 0, realmPorts = [0], host = '127.0.0.1', mediaPort = null } = {}) {
  const centralSigner = new TokenSigner();
  const started = [];
  try {
    // the media server as the realms see it: the one running now (restartMedia starts another on the same port
    // with the same keys, so tokens stay good)
    let current = mediaPort === null ? null : await startMediaServer({ port: mediaPort });
    const media = current && new Proxy({}, { get: (_, key) => current[key] });
    if (media) started.push({ close: () => current.stop() });
    const central = await new TestServer(centralApi(centralSigner), { host }).listen(centralPort);
    // call media: rooms of direct and group calls
    central.media = media;
    started.push(central);
    const realms = [];
    for (const [index, port] of realmPorts.entries()) {
      const realm = await new TestServer(realmApi(index, new TokenSigner(), centralSigner), { host }).listen(port);
      realm.media = media;
      // a realm publishing itself to discovery is listed by this central server
      realm.central = central;
      started.push(realm);
      realms.push(realm);
    }
    return {
      central,
      realms,
      media,
      urls: { central: central.url, realms: realms.map((r) => r.url), ...(media ? { media: media.url } : {}) },
      async restartMedia() {
        await current.stop();
        current = await startMediaServer({ port: mediaPort, apiSecret: current.apiSecret });
      },
      close: () => Promise.all(started.map((s) => s.close())),
    };
  } catch (e) {
    await Promise.all(started.map((s) => s.close()));
    throw e;
  }
}

function parsePort(text, flag) {
  const port = Number(text);
  if (!/^\d+$/.test(text) || port > 65535) throw new Error(`${flag} needs a port from 0 to 65535, got "${text}"`);
  return port;
}

// The media server takes three ports in a row, so it needs a fixed first one.
function mediaPortOf(text) {
  const port = parsePort(text, '--media-server');
  if (port === 0 || port > 65533) throw new Error(`--media-server needs a port from 1 to 65533, got "${text}"`);
  return port;
}

async function main() {
  const { values } = parseArgs({
    options: {
      central: { type: 'string' },
      realm: { type: 'string', multiple: true },
      host: { type: 'string', default: '127.0.0.1' },
      'media-server': { type: 'string' },
      'exit-with-stdin': { type: 'boolean', default: false },
    },
    strict: true,
  });
  if (values.central === undefined) throw new Error('usage: server.mjs --central PORT [--realm PORT ...]');
  const service = await startService({
    centralPort: parsePort(values.central, '--central'),
    realmPorts: (values.realm ?? []).map((p) => parsePort(p, '--realm')),
    host: values.host,
    mediaPort: values['media-server'] === undefined ? null : mediaPortOf(values['media-server']),
  });
  let closing = false;
  const stop = async () => {
    if (closing) return;
    closing = true;
    await service.close();
    process.exit(0);
  };
  process.on('SIGINT', stop);
  process.on('SIGTERM', stop);
  if (values['exit-with-stdin']) {
    process.stdin.on('end', stop);
    process.stdin.on('close', stop);
    process.stdin.resume();
  }
  console.log(READY_PREFIX + JSON.stringify(service.urls));
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  main().catch((e) => {
    console.error(`vantoria-test-service: ${e.message}`);
    process.exit(1);
  });
}
