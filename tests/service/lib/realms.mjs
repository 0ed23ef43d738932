// The realm list, trust and invite side of the test service: the central
// server's encrypted realm list, notification grants and invite lookups; a
// realm's identity (its fingerprint can be changed on demand), attestation,
// profile, channels with read marks, members, invites and welcome board.
import { randomBytes, randomUUID } from 'node:crypto';
import { HttpError, fail } from './http.mjs';

// ---------------------------------------------------------------- central

const centralState = (server) => {
  server.data.realmLists ??= {};
  server.data.realmGrants ??= [];
  server.data.invites ??= [];
  return server.data;
};

/** Routes of the central server; `requireUser(ctx)` answers the signed-in user or fails. */
export function addCentralRealmRoutes(router, requireUser) {
  router.add('GET', '/api/servers', async (ctx) => {
    const user = await requireUser(ctx);
    return centralState(ctx.server).realmLists[user.id] ?? {};
  });

  router.add('POST', '/api/servers/sync', async (ctx) => {
    const user = await requireUser(ctx);
    const { payload, iv } = ctx.body ?? {};
    if (typeof payload !== 'string' || typeof iv !== 'string' || payload === '' || iv === '') fail(400, 'payload and iv are required');
    centralState(ctx.server).realmLists[user.id] = { payload, iv };
    return { ok: true };
  });

  router.add('POST', '/api/notifications/realm-grants', async (ctx) => {
    const user = await requireUser(ctx);
    const { realmUrl, attestation } = ctx.body ?? {};
    if (typeof realmUrl !== 'string' || attestation === undefined || attestation === null) fail(400, 'realmUrl and attestation are required');
    const grant = { id: `grant-${randomUUID()}`, centralUserId: user.id, realmUrl, attestation, issuedAt: Math.floor(Date.now() / 1000) };
    centralState(ctx.server).realmGrants.push(grant);
    return grant;
  });

  const findInvite = (server, code) => centralState(server).invites.find((i) => i.code === code);

  router.add('GET', '/api/invites/:code', ({ params, server }) => {
    const invite = findInvite(server, params.code);
    if (!invite) fail(404, 'Invite not found');
    if (invite.gone) throw goneReply(invite);
    return {
      serverName: invite.serverName,
      serverDescription: invite.serverDescription ?? '',
      serverIcon: invite.serverIcon ?? null,
      serverBanner: invite.serverBanner ?? null,
      memberCount: invite.memberCount ?? 0,
      usesRemaining: invite.usesRemaining ?? null,
    };
  });

  router.add('POST', '/api/invites/:code/accept', async (ctx) => {
    await requireUser(ctx);
    const invite = findInvite(ctx.server, ctx.params.code);
    if (!invite) fail(404, 'Invite not found');
    if (invite.gone) throw goneReply(invite);
    if (typeof invite.usesRemaining === 'number') {
      invite.usesRemaining -= 1;
      if (invite.usesRemaining <= 0) invite.gone = true;
    }
    return { serverUrl: invite.serverUrl };
  });
}

function goneReply(invite) {
  return new HttpError(410, invite.goneBody ?? {});
}

/** POST /__test/seed on the central server: `invites: [{code, serverUrl, serverName, ..., gone?, goneBody?}]`. */
export function seedCentralRealms(body, server) {
  for (const invite of body.invites ?? []) {
    if (typeof invite.code !== 'string' || typeof invite.serverUrl !== 'string') fail(400, 'an invite needs a code and a serverUrl');
    const data = centralState(server);
    data.invites = data.invites.filter((i) => i.code !== invite.code);
    data.invites.push({ ...invite });
  }
}

// ---------------------------------------------------------------- realm

const DEFAULT_CHANNELS = [
  { id: 'general', name: 'general', type: 'text', position: 0 },
  { id: 'rules', name: 'rules', type: 'rules', position: 1 },
];

export const DEFAULT_WELCOME = {
  questions: [
    {
      id: 'q1',
      question: 'What brings you here?',
      allow_multiple: true,
      required: true,
      answers: [
        { id: 'a1', text: 'Games', emoji: '🎮' },
        { id: 'a2', text: 'Music', emoji: '🎵' },
      ],
    },
    {
      id: 'q2',
      question: 'Favourite time of day?',
      allow_multiple: false,
      required: false,
      answers: [
        { id: 'b1', text: 'Morning', emoji: '🌅' },
        { id: 'b2', text: 'Night', emoji: '🌙' },
      ],
    },
  ],
  rulesMode: 'structured',
  rules: [
    { id: 'r1', content: 'Be kind.' },
    { id: 'r2', content: 'No spam.' },
  ],
  rulesMarkdown: '',
  bg: null,
  serverIcon: null,
};

const newFingerprint = () => randomBytes(16).toString('hex');

function realmState(server, index) {
  const d = server.data;
  d.identity ??= { realmInstanceId: `realm-${index}-${randomUUID()}`, realmKeyFingerprint: newFingerprint() };
  d.channels ??= DEFAULT_CHANNELS.map((c) => ({ ...c }));
  d.readMarks ??= {};
  d.grants ??= [];
  d.realmInvites ??= [];
  d.welcome ??= structuredClone(DEFAULT_WELCOME);
  d.welcomeAnswers ??= [];
  d.leaves ??= [];
  return d;
}

/** Routes of a realm; `requireMember(ctx)` answers the signed-in member or fails. */
export function addRealmRealmRoutes(router, index, requireMember) {
  router.add('GET', '/api/server/identity', ({ server }) => {
    const { identity } = realmState(server, index);
    return { ...identity };
  });

  router.add('POST', '/api/server/identity/attestation', async (ctx) => {
    const m = await requireMember(ctx);
    const { identity } = realmState(ctx.server, index);
    return { ...identity, realmUrl: ctx.server.url, memberId: m.id, nonce: randomUUID(), issuedAt: Math.floor(Date.now() / 1000) };
  });

  router.add('POST', '/api/server/notification-grants', async (ctx) => {
    const m = await requireMember(ctx);
    const { grantId, centralUserId, grant } = ctx.body ?? {};
    if (typeof grantId !== 'string' || typeof centralUserId !== 'string' || typeof grant !== 'object' || grant === null) {
      fail(400, 'grantId, centralUserId and grant are required');
    }
    realmState(ctx.server, index).grants.push({ memberId: m.id, grantId, centralUserId, grant });
    return { ok: true };
  });

  router.add('GET', '/api/profile/me', async (ctx) => {
    const m = await requireMember(ctx);
    const profile = { id: m.id, username: m.username, avatar: m.avatar ?? null, banner: m.banner ?? null, bio: m.bio ?? '' };
    if (m.centralUserId) return profile;
    // a local account's profile lives here: its name and its line as last set
    return {
      ...profile,
      displayName: m.displayName ?? null,
      customStatusText: m.customStatusText ?? null,
      activityType: m.activity?.activityType ?? null,
      activityText: m.activity?.activityText ?? null,
      activityStartedAt: m.activity?.activityStartedAt ?? null,
    };
  });
  for (const kind of ['avatar', 'banner']) {
    router.add('POST', `/api/profile/me/${kind}-url`, async (ctx) => {
      const m = await requireMember(ctx);
      if (typeof ctx.body?.url !== 'string') fail(400, 'url is required');
      m[kind] = ctx.body.url;
      return { [kind]: m[kind] };
    });
  }

  router.add('POST', '/api/auth/leave', async (ctx) => {
    const m = await requireMember(ctx);
    const d = realmState(ctx.server, index);
    d.members = d.members.filter((x) => x !== m);
    d.leaves.push(m.id);
    return { ok: true };
  });

  router.add('GET', '/api/channels', async (ctx) => {
    await requireMember(ctx);
    return realmState(ctx.server, index).channels;
  });

  router.add('PATCH', '/api/channels/:id/prefs', async (ctx) => {
    const m = await requireMember(ctx);
    const d = realmState(ctx.server, index);
    if (!d.channels.some((c) => c.id === ctx.params.id)) fail(404, 'Channel not found');
    if (typeof ctx.body?.lastReadAt !== 'number') fail(400, 'lastReadAt must be a number');
    d.readMarks[`${m.id}:${ctx.params.id}`] = ctx.body.lastReadAt;
    return { ok: true };
  });

  router.add('POST', '/api/invites', async (ctx) => {
    const m = await requireMember(ctx);
    const { channelId = null, maxUses = 0, expiresIn = null } = ctx.body ?? {};
    if (!Number.isInteger(maxUses) || maxUses < 0) fail(400, 'maxUses must be a whole number');
    if (expiresIn !== null && (!Number.isInteger(expiresIn) || expiresIn <= 0)) fail(400, 'expiresIn must be seconds or null');
    const code = randomBytes(6).toString('base64url');
    realmState(ctx.server, index).realmInvites.push({ code, channelId, maxUses, expiresIn, createdBy: m.id });
    return {
      code,
      centralUrl: `${ctx.server.config.inviteCentralBase}/invite/${code}`,
      directUrl: `${ctx.server.url}/invite/${code}`,
    };
  });

  router.add('GET', '/api/welcome/settings', ({ server }) => realmState(server, index).welcome);

  router.add('POST', '/api/welcome/complete', async (ctx) => {
    const m = await requireMember(ctx);
    const answers = ctx.body?.answers;
    if (typeof answers !== 'object' || answers === null || Array.isArray(answers)) fail(400, 'answers must be an object');
    realmState(ctx.server, index).welcomeAnswers.push({ memberId: m.id, answers });
    m.onboardingCompleted = true;
    return { ok: true };
  });
}

/** Control routes of a realm: kicks. */
export function addRealmControlRoutes(router) {
  // POST /__test/kick {userId, removeServer?, message?}: "server:kicked", then the server closes that user's sockets.
  router.add('POST', '/__test/kick', ({ body, server }) => {
    const userId = body?.userId;
    const payload = { removeServer: body?.removeServer === true };
    if (typeof body?.message === 'string') payload.message = body.message;
    const reached = server.emit('server:kicked', payload, { userId });
    if (payload.removeServer) server.data.members = server.data.members.filter((m) => m.id !== userId);
    setTimeout(() => server.io.in(`user:${userId}`).disconnectSockets(true), 50);
    return { reached };
  });
}

/** POST /__test/seed on a realm: `rotateIdentity`, `welcome`, `channels`. */
export function seedRealmRealms(body, server, index) {
  const d = realmState(server, index);
  if (body.rotateIdentity === true) d.identity = { ...d.identity, realmKeyFingerprint: newFingerprint() };
  if (body.welcome && typeof body.welcome === 'object') d.welcome = { ...d.welcome, ...body.welcome };
  if (Array.isArray(body.channels)) d.channels = body.channels;
}
