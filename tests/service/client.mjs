// The client of one listener of the test service (the central server or a
// realm): its control routes under /__test/, for the browser tests, the
// desktop tests and the benchmarks alike.

/**
 * @typedef {object} RequestRecord
 * @property {number} seq
 * @property {number} at
 * @property {string} method
 * @property {string} path
 * @property {Record<string, string>} query
 * @property {Record<string, string>} headers
 * @property {unknown} body
 * @property {number | null} status
 */

/**
 * @typedef {object} FaultSpec
 * @property {string} [method]
 * @property {string} path
 * @property {Record<string, string>} [query] only requests whose query has these values
 * @property {number} [status]
 * @property {unknown} [body]
 * @property {Record<string, string>} [headers]
 * @property {number} [delayMs]
 * @property {number} [times]
 */

/**
 * @typedef {object} MessagesSpec
 * @property {string} [channelId] default "general"
 * @property {number} count
 * @property {number} [startAt] seconds of the first message
 * @property {number} [step] seconds between messages (default 1; 0: all in one second)
 * @property {string} [username] the author (default "owner")
 * @property {string[]} [contents] texts, used in turn
 */

/**
 * @typedef {object} PosterState
 * @property {number} posted messages posted so far
 * @property {number} count messages it posts in all
 * @property {boolean} running
 * @property {number | null} startedAt ms since the epoch
 * @property {number[]} times each post's time, ms since the epoch
 * @property {string[]} ids each post's message id
 */

export class ServiceClient {
  /** @param {string} url the listener's address */
  constructor(url) {
    /** @readonly */
    this.url = url;
  }

  /**
   * Any control route: `method` /__test/`path`, with a JSON body when given. A refusal throws.
   * @template [T=unknown]
   * @param {string} method
   * @param {string} path
   * @param {unknown} [body]
   * @returns {Promise<T>}
   */
  async control(method, path, body) {
    const response = await fetch(`${this.url}/__test/${path}`, {
      method,
      headers: body === undefined ? {} : { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await response.text();
    if (!response.ok) throw new Error(`test service ${method} /__test/${path}: ${response.status} ${text}`);
    return text ? JSON.parse(text) : null;
  }

  /** @returns {Promise<unknown>} */
  reset() {
    return this.control('POST', 'reset');
  }

  /**
   * The requests the client made, optionally of one method and path.
   * @param {{ method?: string, path?: string }} [filter]
   * @returns {Promise<RequestRecord[]>}
   */
  requests(filter = {}) {
    const q = new URLSearchParams(/** @type {[string, string][]} */ (Object.entries(filter).filter(([, v]) => v !== undefined)));
    return this.control('GET', `requests?${q}`);
  }

  /**
   * Requests and socket events the service has no answer for.
   * @returns {Promise<Array<{ kind: string, method?: string, path?: string, event?: string }>>}
   */
  unknown() {
    return this.control('GET', 'unknown');
  }

  /**
   * @param {string} [event]
   * @returns {Promise<Array<{ userId: unknown, event: string, payload: unknown }>>}
   */
  socketEvents(event) {
    return this.control('GET', `socket-events${event ? `?event=${encodeURIComponent(event)}` : ''}`);
  }

  /**
   * Answers a method + path with `status`/`body`/`headers`, or delays it, `times` times (default: until reset).
   * @param {FaultSpec} spec
   * @returns {Promise<unknown>}
   */
  fault(spec) {
    return this.control('POST', 'fault', spec);
  }

  /**
   * Emits a socket.io event to every client, or to one user's sockets; answers how many sockets it reached.
   * @param {string} event
   * @param {unknown} [payload]
   * @param {string | number} [userId]
   * @returns {Promise<number>}
   */
  async emit(event, payload, userId) {
    /** @type {{ reached: number }} */
    const reply = await this.control('POST', 'emit', { event, payload, userId });
    return reply.reached;
  }

  /**
   * @param {Record<string, unknown>} values
   * @returns {Promise<unknown>}
   */
  config(values) {
    return this.control('POST', 'config', values);
  }

  /**
   * @param {Record<string, unknown>} data
   * @returns {Promise<unknown>}
   */
  seed(data) {
    return this.control('POST', 'seed', data);
  }

  /**
   * A session token signed by this server; `expiresIn` seconds (negative: already expired).
   * @param {{ username?: string, expiresIn?: number }} [body]
   * @returns {Promise<string>}
   */
  async token(body = {}) {
    /** @type {{ token: string }} */
    const reply = await this.control('POST', 'token', body);
    return reply.token;
  }

  /**
   * A realm's history: `count` messages, oldest first; answers their ids.
   * @param {MessagesSpec} spec
   * @returns {Promise<{ ids: string[] }>}
   */
  messages(spec) {
    return this.control('POST', 'messages', spec);
  }

  /**
   * Closes every socket and refuses handshakes for `downMs`, as a restart does.
   * @param {number} downMs
   * @returns {Promise<unknown>}
   */
  restart(downMs) {
    return this.control('POST', 'restart', { downMs });
  }

  /**
   * A realm member's message, stored and broadcast as "message:new"; answers the message.
   * @param {{ channelId?: string, content: string, username?: string }} body
   * @returns {Promise<Record<string, unknown>>}
   */
  post(body) {
    return this.control('POST', 'post', body);
  }

  /**
   * Another member posting "<prefix> <n>" into a channel, `perSecond` a second, until `count` are posted
   * (on through restarts); answers how far it is.
   * @param {{ channelId?: string, count: number, perSecond?: number, username?: string, prefix?: string }} spec
   * @returns {Promise<PosterState>}
   */
  startPoster(spec) {
    return this.control('POST', 'poster', spec);
  }

  /**
   * How far the poster is: each post's time (ms since the epoch) and message id, in order.
   * @returns {Promise<PosterState>}
   */
  poster() {
    return this.control('GET', 'poster');
  }

  /**
   * The realm's next `count` "message:send" events get no answer at all.
   * @param {number} count
   * @returns {Promise<unknown>}
   */
  dropSends(count) {
    return this.control('POST', 'message-sends', { drop: count });
  }

  /**
   * A realm's presence: applies `updates` ({username | userId, status, customStatusText, activityType, ...}; null clears),
   * then sends "presence:update" with `list` as given, else the online list (unless `send` is false).
   * @param {{ updates?: Array<Record<string, unknown>>, list?: unknown[], send?: boolean }} body
   * @returns {Promise<{ reached: number, online: number }>}
   */
  presence(body) {
    return this.control('POST', 'presence', body);
  }
}
