// People on both servers: profiles (camelCase, or snake_case for users seeded
// with `snakeCase`) with their status and custom status, the caller's blocks, notes and nicknames, a user's realm
// roles, the own social profile with its YouTube routes (outcomes set by
// POST /__test/people), and CORS pictures (PNG and an animated GIF).
import { HttpError, fail } from './http.mjs';
import { Reply } from './listener.mjs';
import { multipartParts, pngImage } from './media.mjs';

const DAY = 24 * 3600;

/** A small animated GIF: `frames` frames of one colour each, the first in `colours[0]`. */
export function gifImage(width, height, colours) {
  const palette = Buffer.alloc(3 * 4);
  colours.slice(0, 4).forEach(([r, g, b], i) => palette.set([r, g, b], i * 3));
  const screen = Buffer.alloc(7);
  screen.writeUInt16LE(width, 0);
  screen.writeUInt16LE(height, 2);
  screen[4] = 0xf1; // global table of 4 entries
  const loop = Buffer.from([0x21, 0xff, 0x0b, ...Buffer.from('NETSCAPE2.0'), 0x03, 0x01, 0x00, 0x00, 0x00]);
  const frames = colours.slice(0, 4).map((_, index) => {
    const control = Buffer.from([0x21, 0xf9, 0x04, 0x00, 0x32, 0x00, 0x00, 0x00]); // 0.5 s
    const descriptor = Buffer.alloc(10);
    descriptor[0] = 0x2c;
    descriptor.writeUInt16LE(width, 5);
    descriptor.writeUInt16LE(height, 7);
    // LZW with a clear code before every pixel: the code table never grows past 3 bits
    const codes = [];
    for (let i = 0; i < width * height; i++) codes.push(4, index);
    codes.push(5);
    const bytes = [];
    let bits = 0;
    let value = 0;
    for (const code of codes) {
      value |= code << bits;
      bits += 3;
      while (bits >= 8) {
        bytes.push(value & 0xff);
        value >>= 8;
        bits -= 8;
      }
    }
    if (bits > 0) bytes.push(value & 0xff);
    const blocks = [];
    for (let i = 0; i < bytes.length; i += 255) {
      const chunk = bytes.slice(i, i + 255);
      blocks.push(chunk.length, ...chunk);
    }
    return Buffer.concat([control, descriptor, Buffer.from([0x02, ...blocks, 0x00])]);
  });
  return Buffer.concat([Buffer.from('GIF89a'), screen, palette, loop, ...frames, Buffer.from([0x3b])]);
}

/** Pictures any origin the service trusts may read: GET /__images/{name}. */
export const PEOPLE_IMAGES = {
  'avatar.png': { type: 'image/png', body: pngImage(64, 64, [30, 160, 90]) },
  'banner.png': { type: 'image/png', body: pngImage(160, 60, [90, 60, 200]) },
  'avatar.gif': { type: 'image/gif', body: gifImage(16, 16, [[230, 20, 20], [20, 20, 230]]) },
};

function addImageRoutes(router) {
  router.add('GET', '/__images/:name', ({ params }) => {
    const entry = Object.hasOwn(PEOPLE_IMAGES, params.name) ? PEOPLE_IMAGES[params.name] : null;
    if (!entry) fail(404, 'Not found');
    return new Reply(200, entry.body, { 'Content-Type': entry.type, 'Cache-Control': 'no-store', Vary: 'Origin' });
  });
}

const SNAKE = {
  centralId: 'central_id', isOwner: 'is_owner', accountType: 'account_type', displayName: 'display_name',
  customStatusText: 'custom_status_text', socialProfileEnabled: 'social_profile_enabled', socialProfileConfig: 'social_profile_config',
  isBot: 'is_bot', botId: 'bot_id', botRequestedScopes: 'bot_requested_scopes', centralJoinDate: 'central_join_date',
  serverJoinDate: 'server_join_date', activityType: 'activity_type', activityText: 'activity_text', activityStartedAt: 'activity_started_at',
  ongoingInfractions: 'ongoing_infractions',
};

/** The profile as sent: snake_case keys when the user was seeded with `snakeCase`. */
function profileReply(fields, snakeCase) {
  const out = {};
  for (const [key, value] of Object.entries(fields)) {
    if (key === 'snakeCase') continue;
    out[snakeCase && Object.hasOwn(SNAKE, key) ? SNAKE[key] : key] = value;
  }
  return out;
}

const state = (server) => (server.data.people ??= { blocks: {}, notes: {}, nicknames: {}, youtube: {}, uploads: [] });

/** A reply set by POST /__test/people for one of the YouTube routes, else the default. */
function youtubeOutcome(server, which, fallback) {
  const set = state(server).youtube[which];
  if (!set) return fallback();
  if ((set.status ?? 200) >= 400) throw new HttpError(set.status, set.body ?? {});
  return set.body ?? {};
}

function centralProfile(user) {
  const p = user.profile;
  return profileReply(
    {
      id: user.id,
      username: user.username,
      accountType: 'central',
      role: 'member',
      centralJoinDate: Math.floor(Date.now() / 1000) - 30 * DAY,
      badges: [],
      clients: ['desktop'],
      pronouns: null,
      verified: false,
      ...p,
    },
    p.snakeCase === true,
  );
}

/** Central routes; `requireUser(ctx)` answers the signed-in user or fails. */
export function addCentralPeopleRoutes(router, requireUser) {
  addImageRoutes(router);

  const me = async (ctx) => {
    const user = await requireUser(ctx);
    return { user, people: state(ctx.server) };
  };
  const ownMap = (people, key, user) => (people[key][user.id] ??= {});

  router.add('PUT', '/api/profile/me', async (ctx) => {
    const user = await requireUser(ctx);
    const b = ctx.body ?? {};
    if (b.bio !== undefined && (typeof b.bio !== 'string' || b.bio.length > 500)) fail(400, 'Bio must be at most 500 characters');
    if (b.bio !== undefined) user.profile.bio = b.bio;
    if (b.socialProfileEnabled !== undefined) user.profile.socialProfileEnabled = b.socialProfileEnabled === true;
    if (b.socialProfileConfig !== undefined) user.profile.socialProfileConfig = b.socialProfileConfig;
    return centralProfile(user);
  });

  router.add('PUT', '/api/profile/me/display-name', async (ctx) => {
    const user = await requireUser(ctx);
    const name = ctx.body?.displayName;
    if (typeof name !== 'string' || !name.trim() || name.length > 32) fail(400, 'Display name must be 1-32 characters');
    user.profile.displayName = name.trim();
    return centralProfile(user);
  });
  router.add('DELETE', '/api/profile/me/display-name', async (ctx) => {
    const user = await requireUser(ctx);
    user.profile.displayName = null;
    return centralProfile(user);
  });

  // presence on the profile: the status and the custom status line
  router.add('PUT', '/api/profile/me/status', async (ctx) => {
    const user = await requireUser(ctx);
    const status = ctx.body?.status;
    if (!['online', 'away', 'invisible', 'sleeping', 'dnd'].includes(status)) fail(400, 'Invalid status');
    user.profile.status = status;
    return centralProfile(user);
  });
  router.add('PUT', '/api/profile/me/custom-status', async (ctx) => {
    const user = await requireUser(ctx);
    const text = ctx.body?.customStatusText;
    if (typeof text !== 'string' || !text.trim() || text.length > 128) fail(400, 'Custom status must be 1-128 characters');
    user.profile.customStatusText = text.trim();
    return centralProfile(user);
  });
  router.add('DELETE', '/api/profile/me/custom-status', async (ctx) => {
    const user = await requireUser(ctx);
    user.profile.customStatusText = null;
    return centralProfile(user);
  });

  // pictures: the file is described in the people state (name, type, size); the profile points at a served picture
  for (const kind of ['avatar', 'banner']) {
    router.add('POST', `/api/profile/me/${kind}`, async (ctx) => {
      const { user, people } = await me(ctx);
      const file = multipartParts(ctx.body, ctx.headers['content-type']).find((p) => p.name === kind && p.filename !== undefined);
      if (!file) fail(400, `No ${kind} file`);
      people.uploads.push({ kind, filename: file.filename, type: file.type ?? null, size: file.data.length, png: pngSize(file.data) });
      user.profile[kind] = `/__images/${kind === 'avatar' ? 'avatar.png' : 'banner.png'}?v=${people.uploads.length}`;
      return centralProfile(user);
    });
    router.add('DELETE', `/api/profile/me/${kind}`, async (ctx) => {
      const user = await requireUser(ctx);
      user.profile[kind] = null;
      return centralProfile(user);
    });
  }

  router.add('GET', '/api/profile/social-metadata/youtube', async (ctx) => {
    await requireUser(ctx);
    if (!ctx.query.get('url')) fail(400, 'url is required');
    return youtubeOutcome(ctx.server, 'metadata', () => ({ found: false }));
  });
  router.add('POST', '/api/profile/social-links/youtube/verify/start', async (ctx) => {
    await requireUser(ctx);
    if (typeof ctx.body?.url !== 'string') fail(400, 'url is required');
    return youtubeOutcome(ctx.server, 'start', () => ({ authUrl: `${ctx.server.url}/__verify/youtube`, verificationId: 'v-1' }));
  });
  router.add('GET', '/api/profile/social-links/youtube/verify/:vid/status', async (ctx) => {
    await requireUser(ctx);
    return youtubeOutcome(ctx.server, 'status', () => ({ status: 'pending' }));
  });

  router.add('POST', '/api/profile/block/:id', async (ctx) => {
    const { user, people } = await me(ctx);
    ownMap(people, 'blocks', user)[ctx.params.id] = true;
    return { ok: true };
  });
  router.add('DELETE', '/api/profile/block/:id', async (ctx) => {
    const { user, people } = await me(ctx);
    delete ownMap(people, 'blocks', user)[ctx.params.id];
    return { ok: true };
  });

  router.add('GET', '/api/profile/notes/:id', async (ctx) => {
    const { user, people } = await me(ctx);
    const notes = ownMap(people, 'notes', user);
    return { note: Object.hasOwn(notes, ctx.params.id) ? notes[ctx.params.id] : '' };
  });
  router.add('PUT', '/api/profile/notes/:id', async (ctx) => {
    const { user, people } = await me(ctx);
    const note = ctx.body?.note;
    if (typeof note !== 'string' || note.length > 1000) fail(400, 'Note must be at most 1000 characters');
    ownMap(people, 'notes', user)[ctx.params.id] = note;
    return { ok: true };
  });
  router.add('DELETE', '/api/profile/notes/:id', async (ctx) => {
    const { user, people } = await me(ctx);
    delete ownMap(people, 'notes', user)[ctx.params.id];
    return { ok: true };
  });

  router.add('GET', '/api/profile/:id', async (ctx) => {
    await requireUser(ctx);
    const user = ctx.server.data.users.find((u) => u.id === ctx.params.id);
    if (!user) fail(404, 'User not found');
    return centralProfile(user);
  });
}

/** The width and height of a PNG, or null for anything else. */
function pngSize(data) {
  if (data.length < 24 || data.toString('latin1', 1, 4) !== 'PNG') return null;
  return { width: data.readUInt32BE(16), height: data.readUInt32BE(20) };
}

/** POST /__test/people {youtube?: {metadata?|start?|status?: {status?, body} | null}}; GET /__test/people: blocks, notes, uploads. */
export function addCentralPeopleControlRoutes(router) {
  router.add('POST', '/__test/people', ({ body, server }) => {
    const people = state(server);
    for (const [which, outcome] of Object.entries(body?.youtube ?? {})) {
      if (!['metadata', 'start', 'status'].includes(which)) fail(400, `unknown YouTube route ${which}`);
      if (outcome === null) delete people.youtube[which];
      else people.youtube[which] = outcome;
    }
    return { ok: true };
  });
  router.add('GET', '/__test/people', ({ server }) => state(server));
}

const BAN_MEMBER = 1n << 37n;
const KICK_MEMBER = 1n << 29n;

function realmProfile(server, m) {
  const extra = m.profile ?? {};
  return profileReply(
    {
      id: String(m.id),
      username: m.username,
      role: m.role,
      isOwner: m.isOwner === true,
      accountType: m.centralUserId ? 'central' : 'local',
      centralId: m.centralUserId ?? null,
      avatar: m.avatar ?? null,
      banner: m.banner ?? null,
      bio: m.bio ?? '',
      status: m.status ?? 'online',
      serverJoinDate: Math.floor(Date.now() / 1000) - 10 * DAY,
      ...extra,
    },
    extra.snakeCase === true,
  );
}

/** Realm routes; `requireMember(ctx)` answers the signed-in member or fails. */
export function addRealmPeopleRoutes(router, requireMember) {
  addImageRoutes(router);
  const memberOf = (server, id) => {
    const m = server.data.members.find((x) => String(x.id) === String(id));
    if (!m) fail(404, 'User not found');
    return m;
  };

  router.add('PUT', '/api/profile/nicknames/:id', async (ctx) => {
    const m = await requireMember(ctx);
    const nickname = ctx.body?.nickname;
    if (typeof nickname !== 'string' || !nickname.trim() || nickname.length > 32) fail(400, 'Nickname must be 1-32 characters');
    (state(ctx.server).nicknames[m.id] ??= {})[ctx.params.id] = nickname;
    return { ok: true };
  });
  router.add('DELETE', '/api/profile/nicknames/:id', async (ctx) => {
    const m = await requireMember(ctx);
    delete (state(ctx.server).nicknames[m.id] ??= {})[ctx.params.id];
    return { ok: true };
  });

  router.add('GET', '/api/profile/:id/roles', async (ctx) => {
    await requireMember(ctx);
    const m = memberOf(ctx.server, ctx.params.id);
    const roles = ctx.server.data.roles ?? [];
    const ids = (m.roleIds ?? []).map(String);
    const held = roles.filter((r) => r.is_default || ids.includes(String(r.id)));
    return { roles: held, roleIds: held.map((r) => r.id) };
  });

  router.add('GET', '/api/profile/:id', async (ctx) => {
    await requireMember(ctx);
    return realmProfile(ctx.server, memberOf(ctx.server, ctx.params.id));
  });
}

/** Whether a member may kick (or ban): the owner, or the right's bit. */
export function mayRemove(m, kind) {
  if (m.isOwner || m.role === 'owner') return true;
  const bits = BigInt(Math.max(0, Math.trunc(Number(m.permissions) || 0)));
  return (bits & (kind === 'ban' ? BAN_MEMBER : KICK_MEMBER)) !== 0n;
}

/** POST /__test/people {profiles: {[username]: fields}}: fields a member's profile answers with (`snakeCase` too). */
export function addRealmPeopleControlRoutes(router) {
  router.add('POST', '/__test/people', ({ body, server }) => {
    for (const [username, fields] of Object.entries(body?.profiles ?? {})) {
      const m = server.data.members.find((x) => x.username === username);
      if (!m) fail(400, `no realm member ${username}`);
      m.profile = { ...(m.profile ?? {}), ...fields };
    }
    return { ok: true };
  });
  router.add('GET', '/__test/people', ({ server }) => state(server));
}
