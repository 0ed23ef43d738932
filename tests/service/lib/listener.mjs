// One listener of the test service (the central server or one realm): HTTP
// API + socket.io on 127.0.0.1, with a request log, an "unknown requests"
// list, scripted faults and delays, and the test-only control routes under
// /__test/.
import { createServer } from 'node:http';
import { setTimeout as sleep } from 'node:timers/promises';
import { Server as SocketServer } from 'socket.io';
import { HttpError, Router, bearerOf, corsHeaders, fail, isAllowedOrigin, preflightHeaders, readBody, sendBytes, sendJson } from './http.mjs';

const CONTROL_PREFIX = '/__test/';
const LOG_LIMIT = 5000;

/**
 * `api` describes the server's own behaviour:
 *   - kind: "central" | "realm"
 *   - initialData(): fresh fixture data (called at start and on every reset)
 *   - defaultConfig(): fresh settings changeable through POST /__test/config
 *   - routes(router, server): registers the API routes
 *   - authenticateSocket(token, server): resolves to { userId } or throws Error(message)
 *   - socketEvents: { [event]: (server, socket, payload, ack) => void } the events the server knows
 *   - mintToken(body, server): resolves to a token for POST /__test/token
 *   - seed(body, server): applies POST /__test/seed
 *   - controlRoutes(router, server): optional, more /__test/ routes of its own
 *   - onSocketOpen(server, socket), onSocketClose(server, socket): optional, a socket connected or closed
 */
export class TestServer {
  constructor(api, { host = '127.0.0.1' } = {}) {
    this.api = api;
    this.kind = api.kind;
    this.host = host;
    this.router = new Router();
    api.routes(this.router, this);
    this.control = this.#controlRouter();
    this.reset();
  }

  reset() {
    this.data = this.api.initialData();
    this.config = this.api.defaultConfig();
    this.requests = [];
    this.socketEvents = [];
    this.unknown = [];
    this.faults = [];
    this.seq = 0;
    this.downUntil = 0;
    this.io?.disconnectSockets(true);
  }

  get url() {
    return `http://${this.host}:${this.port}`;
  }

  async listen(port) {
    this.http = createServer((req, res) => {
      this.#handle(req, res).catch((e) => {
        if (!res.headersSent) sendJson(res, 500, { error: `test service failure: ${e.message}` });
        else res.destroy();
      });
    });
    this.io = new SocketServer(this.http, {
      cors: { origin: (origin, done) => done(null, origin === undefined || isAllowedOrigin(origin)), credentials: true },
      // Node clients send no Origin; pages must come from an allowed origin.
      allowRequest: (req, done) => {
        const origin = req.headers.origin;
        done(null, origin === undefined || isAllowedOrigin(origin));
      },
    });
    this.io.use((socket, next) => {
      if (Date.now() < this.downUntil) return next(new Error('Server restarting'));
      const token = socket.handshake.auth?.token;
      if (typeof token !== 'string' || token === '') return next(new Error('No token'));
      this.api
        .authenticateSocket(token, this)
        .then((identity) => {
          socket.data.userId = identity.userId;
          socket.data.clientType = socket.handshake.auth?.clientType ?? null;
          next();
        })
        .catch((e) => next(new Error(e.message)));
    });
    this.io.on('connection', (socket) => this.#onSocket(socket));
    await new Promise((resolve, reject) => {
      this.http.once('error', reject);
      this.http.listen(port, this.host, resolve);
    });
    this.port = this.http.address().port;
    return this;
  }

  async close() {
    this.io?.disconnectSockets(true);
    await new Promise((resolve) => this.io.close(() => resolve()));
    this.http.closeAllConnections?.();
  }

  /** Sends `event` to every socket, or to the sockets of one user. Answers the number reached. */
  emit(event, payload, { userId } = {}) {
    const target = userId === undefined ? this.io : this.io.to(`user:${userId}`);
    const reached = userId === undefined ? this.io.sockets.sockets.size : this.io.sockets.adapter.rooms.get(`user:${userId}`)?.size ?? 0;
    if (payload === undefined) target.emit(event);
    else target.emit(event, payload);
    return reached;
  }

  #onSocket(socket) {
    socket.join(`user:${socket.data.userId}`);
    socket.onAny((event, ...args) => {
      const ack = typeof args.at(-1) === 'function' ? args.pop() : null;
      const payload = args.length <= 1 ? args[0] : args;
      this.#push(this.socketEvents, { seq: ++this.seq, at: Date.now(), userId: socket.data.userId, event, payload });
      const handler = this.api.socketEvents[event];
      if (!handler) {
        this.#push(this.unknown, { kind: 'socket', event, at: Date.now() });
        return;
      }
      handler(this, socket, payload, ack);
    });
    if (this.api.onSocketClose) socket.on('disconnect', () => this.api.onSocketClose(this, socket));
    this.api.onSocketOpen?.(this, socket);
  }

  #push(list, entry) {
    list.push(entry);
    if (list.length > LOG_LIMIT) list.shift();
  }

  async #handle(req, res) {
    const url = new URL(req.url ?? '/', 'http://service.invalid');
    const path = url.pathname;
    const method = req.method ?? 'GET';
    const origin = req.headers.origin;

    if (method === 'OPTIONS') {
      const allowed = isAllowedOrigin(origin);
      res.writeHead(allowed ? 204 : 403, preflightHeaders(origin));
      res.end();
      return;
    }
    const headers = { ...corsHeaders(origin) };
    if (this.config.appVersion) headers['x-app-version'] = this.config.appVersion;

    if (path.startsWith(CONTROL_PREFIX)) {
      await this.#dispatch(this.control, { req, res, url, path, method, headers, control: true });
      return;
    }
    await this.#dispatch(this.router, { req, res, url, path, method, headers, control: false });
  }

  async #dispatch(router, { req, res, url, path, method, headers, control }) {
    let entry = null;
    try {
      const body = await readBody(req);
      if (!control) {
        entry = {
          seq: ++this.seq,
          at: Date.now(),
          method,
          path,
          query: Object.fromEntries(url.searchParams),
          headers: { ...req.headers },
          body,
          status: null,
        };
        this.#push(this.requests, entry);
        const fault = this.#takeFault(method, path, url.searchParams);
        if (fault?.delayMs) await sleep(fault.delayMs);
        if (fault?.status) {
          entry.status = fault.status;
          sendJson(res, fault.status, fault.body, { ...headers, ...fault.headers });
          return;
        }
      }
      const match = router.match(method, path);
      if (!match) {
        if (!control) this.#push(this.unknown, { kind: 'http', method, path, at: Date.now() });
        fail(501, `The test service does not know ${method} ${path}`, { method, path });
      }
      const ctx = { req, url, path, method, body, params: match.params, query: url.searchParams, headers: req.headers, bearer: bearerOf(req.headers), server: this };
      const result = await match.handler(ctx);
      const reply = result instanceof Reply ? result : new Reply(200, result);
      if (entry) entry.status = reply.status;
      if (Buffer.isBuffer(reply.body)) sendBytes(res, reply.status, reply.body, { ...headers, ...reply.headers });
      else sendJson(res, reply.status, reply.body, { ...headers, ...reply.headers });
    } catch (e) {
      if (!(e instanceof HttpError)) throw e;
      if (entry) entry.status = e.status;
      sendJson(res, e.status, e.body, { ...headers, ...e.headers });
    }
  }

  #takeFault(method, path, query) {
    const index = this.faults.findIndex(
      (f) =>
        (f.method === '*' || f.method === method) &&
        f.path === path &&
        Object.entries(f.query).every(([name, value]) => query.get(name) === value),
    );
    if (index < 0) return null;
    const fault = this.faults[index];
    if (fault.times !== null && --fault.times <= 0) this.faults.splice(index, 1);
    return fault;
  }

  #controlRouter() {
    const router = new Router();
    router.add('POST', '/__test/reset', () => {
      this.reset();
      return { ok: true };
    });
    router.add('GET', '/__test/requests', ({ query }) => {
      const method = query.get('method');
      const path = query.get('path');
      return this.requests.filter((r) => (!method || r.method === method) && (!path || r.path === path));
    });
    router.add('GET', '/__test/socket-events', ({ query }) => {
      const event = query.get('event');
      return this.socketEvents.filter((e) => !event || e.event === event);
    });
    router.add('GET', '/__test/unknown', () => this.unknown);
    router.add('POST', '/__test/fault', ({ body }) => {
      const f = body ?? {};
      if (typeof f.path !== 'string' || !f.path.startsWith('/')) fail(400, 'fault needs a path beginning with "/"');
      if (f.status === undefined && f.delayMs === undefined) fail(400, 'fault needs a status or a delayMs');
      this.faults.push({
        method: typeof f.method === 'string' ? f.method.toUpperCase() : '*',
        path: f.path,
        // only requests whose query has each of these values
        query: f.query && typeof f.query === 'object' ? Object.fromEntries(Object.entries(f.query).map(([k, v]) => [k, String(v)])) : {},
        status: f.status ?? null,
        body: f.body,
        headers: f.headers ?? {},
        delayMs: f.delayMs ?? 0,
        times: Number.isInteger(f.times) && f.times > 0 ? f.times : null,
      });
      return { ok: true };
    });
    router.add('DELETE', '/__test/fault', () => {
      this.faults = [];
      return { ok: true };
    });
    router.add('POST', '/__test/emit', ({ body }) => {
      if (typeof body?.event !== 'string') fail(400, 'emit needs an event name');
      return { reached: this.emit(body.event, body.payload, { userId: body.userId }) };
    });
    router.add('POST', '/__test/config', ({ body }) => {
      for (const [key, value] of Object.entries(body ?? {})) {
        if (!(key in this.config)) fail(400, `unknown config key ${key}`);
        this.config[key] = value;
      }
      return this.config;
    });
    router.add('POST', '/__test/token', async ({ body }) => ({ token: await this.api.mintToken(body ?? {}, this) }));
    router.add('POST', '/__test/seed', async ({ body }) => {
      await this.api.seed(body ?? {}, this);
      return { ok: true };
    });
    router.add('GET', '/__test/data', () => this.data);
    // POST /__test/disconnect {userId?}: the server closes the sockets (all, or one user's).
    router.add('POST', '/__test/disconnect', ({ body }) => {
      const target = body?.userId === undefined ? this.io : this.io.in(`user:${body.userId}`);
      target.disconnectSockets(true);
      return { ok: true };
    });
    // POST /__test/restart {downMs}: closes every socket and refuses handshakes for downMs, as a restart does.
    router.add('POST', '/__test/restart', ({ body }) => {
      const downMs = Number.isFinite(body?.downMs) ? Math.max(0, body.downMs) : 0;
      this.downUntil = Date.now() + downMs;
      this.io.disconnectSockets(true);
      return { ok: true, downMs };
    });
    this.api.controlRoutes?.(router, this);
    return router;
  }
}

/** A reply with a status other than 200, or with headers; a Buffer body is sent as it is (files). */
export class Reply {
  constructor(status, body, headers = {}) {
    this.status = status;
    this.body = body;
    this.headers = headers;
  }
}
