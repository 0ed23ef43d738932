// A busy channel: another member posting at a steady rate, each message stored
// and broadcast as "message:new" like any other. It goes on through a restart
// (the messages are stored while no socket is connected), so a client has to
// catch up on what it missed. Every post's time is kept for measurements.
import { fail } from './http.mjs';

const posters = new WeakMap();

/**
 * @param {object} server the realm
 * @param {{ channelId: string, count: number, perSecond: number, username: string, prefix: string }} spec
 * @param {{ post: (server: object, channelId: string, member: object, content: string) => object, findChannel: Function }} deps
 */
function startPoster(server, spec, deps) {
  stopPoster(server);
  const { channelId, count, perSecond, username, prefix } = spec;
  deps.findChannel(server, channelId);
  const member = server.data.members.find((x) => x.username === username);
  if (!member) fail(400, `no realm member ${username}`);
  const data = server.data;
  const state = { spec, startedAt: Date.now(), times: [], ids: [], timer: null };
  const tick = () => {
    // a reset of the realm ends it
    if (server.data !== data) return stopPoster(server);
    const due = Math.min(count, Math.floor(((Date.now() - state.startedAt) * perSecond) / 1000) + 1);
    while (state.times.length < due) {
      const i = state.times.length + 1;
      const message = deps.post(server, channelId, member, `${prefix} ${i}`);
      state.times.push(Date.now());
      state.ids.push(message.id);
    }
    if (state.times.length >= count) stopPoster(server, state);
  };
  state.timer = setInterval(tick, Math.max(1, Math.min(10, Math.floor(1000 / perSecond))));
  state.timer.unref?.();
  posters.set(server, state);
  tick();
  return state;
}

function stopPoster(server, keep = null) {
  const state = posters.get(server);
  if (!state) return;
  clearInterval(state.timer);
  state.timer = null;
  if (!keep) posters.delete(server);
}

const report = (state) =>
  state
    ? { posted: state.times.length, count: state.spec.count, running: state.timer !== null, startedAt: state.startedAt, times: state.times, ids: state.ids }
    : { posted: 0, count: 0, running: false, startedAt: null, times: [], ids: [] };

/** Control routes of the poster. */
export function addPosterRoutes(router, deps) {
  // POST /__test/poster {channelId, count, perSecond, username, prefix}: `count` messages "<prefix> <n>" (n from 1), `perSecond` a second.
  router.add('POST', '/__test/poster', ({ body, server }) => {
    const { channelId = 'general', count = 100, perSecond = 100, username = 'bob', prefix = 'soak' } = body ?? {};
    const n = Math.max(0, Math.floor(Number(count)) || 0);
    const rate = Math.min(1000, Math.max(1, Number(perSecond) || 100));
    return report(startPoster(server, { channelId: String(channelId), count: n, perSecond: rate, username: String(username), prefix: String(prefix) }, deps));
  });
  // GET /__test/poster: how far it is, with each post's time (ms) and message id (?times=0: without them, for a
  // page that asks often while it is measured).
  router.add('GET', '/__test/poster', ({ server, query }) => {
    const state = report(posters.get(server));
    return query?.get('times') === '0' ? { posted: state.posted, count: state.count, running: state.running, startedAt: state.startedAt } : state;
  });
  // DELETE /__test/poster: stops it.
  router.add('DELETE', '/__test/poster', ({ server }) => {
    stopPoster(server);
    return { ok: true };
  });
}
