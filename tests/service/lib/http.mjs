// HTTP plumbing shared by the central server and the realms: origin rules,
// body reading, JSON replies and a small path router.

export const ALLOWED_HEADERS = ['Authorization', 'Content-Type', 'X-Vantoria-Client', 'X-TOTP-Code', 'X-Vantoria-File-Size', 'X-Vantoria-Bypass-Upload-Limit'];
export const EXPOSED_HEADERS = ['x-app-version', 'retry-after'];
export const ALLOWED_METHODS = ['GET', 'POST', 'PUT', 'PATCH', 'DELETE', 'OPTIONS'];

const MAX_BODY_BYTES = 16 * 1024 * 1024;

/**
 * Origins the service answers with CORS headers: the desktop shell's own
 * scheme and any loopback http origin (the browser harness serves the built
 * client from 127.0.0.1 on a free port). Everything else gets no CORS
 * headers, so a browser on another origin cannot read the replies.
 */
export function isAllowedOrigin(origin) {
  if (typeof origin !== 'string') return false;
  if (origin === 'kevra://localhost') return true;
  return /^http:\/\/(127\.0\.0\.1|localhost|\[::1\]):\d{1,5}$/.test(origin);
}

export function corsHeaders(origin) {
  if (!isAllowedOrigin(origin)) return {};
  return {
    'Access-Control-Allow-Origin': origin,
    'Access-Control-Allow-Credentials': 'true',
    'Access-Control-Expose-Headers': EXPOSED_HEADERS.join(', '),
    Vary: 'Origin',
  };
}

export function preflightHeaders(origin) {
  if (!isAllowedOrigin(origin)) return {};
  return {
    ...corsHeaders(origin),
    'Access-Control-Allow-Methods': ALLOWED_METHODS.join(', '),
    'Access-Control-Allow-Headers': ALLOWED_HEADERS.join(', '),
    'Access-Control-Max-Age': '600',
  };
}

export class HttpError extends Error {
  constructor(status, body, headers = {}) {
    super(typeof body?.error === 'string' ? body.error : `HTTP ${status}`);
    this.status = status;
    this.body = body;
    this.headers = headers;
  }
}

/** Throws a failure reply `{ error, ...extra }` with the given status. */
export function fail(status, error, extra = {}) {
  throw new HttpError(status, { error, ...extra });
}

/** Reads the request body: parsed JSON for JSON bodies, else the raw text (or null when empty). */
export async function readBody(req) {
  const chunks = [];
  let size = 0;
  for await (const chunk of req) {
    size += chunk.length;
    if (size > MAX_BODY_BYTES) throw new HttpError(413, { error: 'Request body too large' });
    chunks.push(chunk);
  }
  if (size === 0) return null;
  // multipart bodies (uploads) as latin1, one character per byte, so routes can take the file bytes back
  if (String(req.headers['content-type'] ?? '').startsWith('multipart/form-data')) return Buffer.concat(chunks).toString('latin1');
  const text = Buffer.concat(chunks).toString('utf8');
  const type = String(req.headers['content-type'] ?? '');
  if (!type.includes('json')) return text;
  try {
    return JSON.parse(text);
  } catch {
    throw new HttpError(400, { error: 'Invalid JSON body' });
  }
}

export function sendJson(res, status, body, headers = {}) {
  const text = body === undefined ? '' : JSON.stringify(body);
  res.writeHead(status, {
    ...headers,
    ...(text ? { 'Content-Type': 'application/json; charset=utf-8' } : {}),
    'Content-Length': Buffer.byteLength(text),
    'Cache-Control': 'no-store',
  });
  res.end(text);
}

/** Sends bytes as they are; `headers` carry the Content-Type. */
export function sendBytes(res, status, bytes, headers = {}) {
  res.writeHead(status, { ...headers, 'Content-Length': bytes.length });
  res.end(bytes);
}

/** The bearer token of a request, or null. */
export function bearerOf(headers) {
  const value = headers.authorization;
  if (typeof value !== 'string') return null;
  const match = /^Bearer\s+(\S+)$/i.exec(value.trim());
  return match ? match[1] : null;
}

/**
 * A method + path router. Patterns are literal paths whose segments may be
 * ":name" placeholders; routes are tried in the order they were added.
 */
export class Router {
  #routes = [];

  add(method, pattern, handler) {
    const names = [];
    const source = pattern
      .split('/')
      .map((segment) => {
        if (!segment.startsWith(':')) return segment.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
        names.push(segment.slice(1));
        return '([^/]+)';
      })
      .join('/');
    this.#routes.push({ method, regex: new RegExp(`^${source}$`), names, handler });
    return this;
  }

  /** The handler and decoded path parameters for a request, or null. */
  match(method, path) {
    for (const route of this.#routes) {
      if (route.method !== method) continue;
      const m = route.regex.exec(path);
      if (!m) continue;
      const params = {};
      route.names.forEach((name, i) => {
        params[name] = decodeURIComponent(m[i + 1]);
      });
      return { handler: route.handler, params };
    }
    return null;
  }
}
