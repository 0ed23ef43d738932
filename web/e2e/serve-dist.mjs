// Serves a built client folder (web/dist) over HTTP on 127.0.0.1 with the
// same request-path-to-file rules as the desktop shell's asset table, so the
// browser tests see what the shell's web view sees.
//
//   node e2e/serve-dist.mjs [port] [dir]     (defaults: 4780, ./dist)

import { readdirSync, readFileSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { join, relative, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const CONTENT_TYPES = {
  '.js': 'text/javascript',
  '.mjs': 'text/javascript',
  '.css': 'text/css',
  '.html': 'text/html',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
  '.ogg': 'audio/ogg',
  '.mp3': 'audio/mpeg',
  '.svg': 'image/svg+xml',
  '.ico': 'image/x-icon',
  '.webmanifest': 'application/manifest+json',
  '.json': 'application/json',
};

/** Content type of a key, by its extension. */
export function contentTypeOf(key) {
  const dot = key.lastIndexOf('.');
  const ext = dot > key.lastIndexOf('/') ? key.slice(dot).toLowerCase() : '';
  return CONTENT_TYPES[ext] ?? 'application/octet-stream';
}

/**
 * Maps a request path (without query or fragment) to a key of the table:
 * drop one trailing "/", percent-decode, "" -> "index.html" else drop the
 * leading "/", then try "/p", "/p.html", "/p/index.html", then (for a page
 * reloaded on a client route, whose "./assets/..." resolve below that route)
 * the part from the last "assets/" segment, else "/index.html".
 * A path that does not decode (bad escape, not UTF-8) is unmatched.
 */
export function resolveKey(pathname, hasKey) {
  let p = pathname.endsWith('/') ? pathname.slice(0, -1) : pathname;
  try {
    p = decodeURIComponent(p);
  } catch {
    return '/index.html';
  }
  p = p === '' ? 'index.html' : p.startsWith('/') ? p.slice(1) : p;
  const nested = p.lastIndexOf('/assets/');
  const candidates = [`/${p}`, `/${p}.html`, `/${p}/index.html`];
  if (nested > 0) candidates.push(p.slice(nested));
  for (const candidate of candidates) {
    if (hasKey(candidate)) return candidate;
  }
  return '/index.html';
}

/**
 * The table: "/" + path below `root` with forward slashes, for every file.
 * Only these keys are ever served, so no request can reach outside `root`.
 */
export function loadTable(root) {
  const table = new Map();
  const walk = (dir) => {
    for (const name of readdirSync(dir)) {
      const full = join(dir, name);
      if (statSync(full).isDirectory()) walk(full);
      else table.set(`/${relative(root, full).split(sep).join('/')}`, full);
    }
  };
  walk(root);
  if (!table.has('/index.html')) throw new Error(`${root} has no index.html; build the client first`);
  return table;
}

/** Starts the server; resolves to { server, url }. Port 0 picks a free port. */
export function startServer({ root, port = 0, host = '127.0.0.1' }) {
  const table = loadTable(resolve(root));
  const server = createServer((req, res) => {
    if (req.method !== 'GET' && req.method !== 'HEAD') {
      res.writeHead(405).end();
      return;
    }
    // Only the path takes part in the lookup; query and fragment are ignored.
    const rawPath = (req.url ?? '/').split(/[?#]/, 1)[0];
    const key = resolveKey(rawPath, (k) => table.has(k));
    const body = readFileSync(table.get(key));
    res.writeHead(200, {
      'Content-Type': contentTypeOf(key),
      'Content-Length': body.length,
      'Cache-Control': 'no-store',
    });
    res.end(req.method === 'HEAD' ? undefined : body);
  });
  return new Promise((resolvePromise, reject) => {
    server.once('error', reject);
    server.listen(port, host, () => {
      const { port: actual } = server.address();
      resolvePromise({ server, url: `http://${host}:${actual}` });
    });
  });
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const port = Number(process.argv[2] ?? 4780);
  const root = process.argv[3] ?? fileURLToPath(new URL('../dist', import.meta.url));
  const { url } = await startServer({ root, port });
  console.log(`serving ${root} at ${url}`);
}
