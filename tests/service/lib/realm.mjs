// The replacement realm: server information, local accounts and central
// members with realm tokens, the caller's identity and preferences.
import { fail } from './http.mjs';
import { ALL_PERMISSIONS, MEMBER_PERMISSIONS, REALM_USERS, TOTP_CODE, defaultPreferences, realmInfo } from './fixtures.mjs';
import { addPersonalNoteRoutes, personalNotesData } from './personalNotes.mjs';
import { Reply } from './listener.mjs';
import { mergePreferences } from './preferences.mjs';
import { addRealmControlRoutes, addRealmRealmRoutes, seedRealmRealms } from './realms.mjs';
import { addRealmLayoutControlRoutes, addRealmLayoutRoutes } from './layout.mjs';
import { addRealmChannelControlRoutes, addRealmChannelRoutes, channelSocketEvents, seedRealmChannels } from './channels.mjs';
import { addChatUploadRoute, addEmbedControlRoutes, addEmbedRoutes, addUploadRoutes } from './media.mjs';
import { addRealmBotControlRoutes, addRealmBotRoutes, botSocketEvents } from './bots.mjs';
import { addRealmExpressionControlRoutes, addRealmExpressionRoutes } from './expressions.mjs';
import { addRealmMediaRoutes } from './mediaRoutes.mjs';
import { addRealmEditorRoutes, seedRealmEditors } from './editors.mjs';
import { addRealmVoiceControlRoutes, voiceSocketEvents } from './voice.mjs';
import { addRealmAdminControlRoutes, addRealmAdminRoutes } from './admin.mjs';
import { addRealmDiscoveryRoutes } from './discovery.mjs';
import { addRealmPeopleControlRoutes, addRealmPeopleRoutes } from './people.mjs';
import { addRealmTheaterControlRoutes, addRealmTheaterRoutes, theaterSocketEvents } from './theater.mjs';
import { addRealmMemberControlRoutes, addRealmMemberRoutes, seededMemberFields } from './members.mjs';

const DAY = 24 * 3600;

function newMember({ id, username, password = null, role = 'member', isOwner = false, centralUserId = null, permissions = null }) {
  const privileged = isOwner || role === 'owner' || role === 'admin';
  return {
    id,
    username,
    password,
    role,
    isOwner,
    centralUserId,
    permissions: typeof permissions === 'number' ? permissions : privileged ? ALL_PERMISSIONS : MEMBER_PERMISSIONS,
    verified: true,
    onboardingCompleted: true,
    preferences: defaultPreferences(),
  };
}

/** The user record as the realm hands it to its clients. */
function userReply(m) {
  return {
    id: m.id,
    username: m.username,
    role: m.role,
    permissions: m.permissions,
    isOwner: m.isOwner,
    verified: m.verified,
    onboardingCompleted: m.onboardingCompleted,
    accountType: m.centralUserId ? 'central' : 'local',
    ...(m.viewAsRole ? { viewAsRole: m.viewAsRole } : {}),
  };
}

/** `index` names the realm ("Test Realm", "Test Realm 2", ...); `centralSigner` checks central tokens. */
export function realmApi(index, signer, centralSigner) {
  const realmToken = (server, m, ttlSeconds = server.config.tokenTtlSeconds) =>
    signer.sign(
      {
        account_type: m.centralUserId ? 'central' : 'local',
        id: m.id,
        username: m.username,
        role: m.role,
        is_owner: m.isOwner,
        permissions: m.permissions,
      },
      ttlSeconds,
    );

  const session = async (server, m) => ({ token: await realmToken(server, m), user: userReply(m) });

  async function requireMember({ bearer, server }) {
    if (!bearer) fail(401, 'No token');
    const claims = await signer.verify(bearer);
    if (!claims) fail(401, 'Invalid token');
    const member = server.data.members.find((m) => m.id === claims.id);
    if (!member) fail(401, 'Account not found');
    return member;
  }

  const nextId = (server) => Math.max(0, ...server.data.members.map((m) => m.id)) + 1;

  return {
    kind: 'realm',
    signer,
    initialData: () => ({ info: realmInfo(index), members: REALM_USERS.map(newMember), needsAdmin: false, ...personalNotesData() }),
    defaultConfig: () => ({ appVersion: null, tokenTtlSeconds: 7 * DAY, socketRefusal: null, inviteCentralBase: 'http://localhost:4100', searchNextBefore: true }),

    routes(router) {
      router.add('GET', '/api/server', ({ server }) => ({ ...server.data.info, userCount: server.data.members.length }));

      router.add('POST', '/api/auth/login', async ({ body, server }) => {
        const m = server.data.members.find((x) => x.password !== null && x.username.toLowerCase() === String(body?.username ?? '').toLowerCase());
        if (!m || m.password !== body?.password) fail(401, 'Invalid username or password');
        return session(server, m);
      });

      router.add('POST', '/api/auth/register', async ({ body, server }) => {
        const { info, members } = server.data;
        if (info.mode === 'central_only') fail(403, 'This server only accepts Vantoria accounts');
        if (!info.registrationOpen) fail(403, 'Registration is closed');
        const username = typeof body?.username === 'string' ? body.username : '';
        const password = typeof body?.password === 'string' ? body.password : '';
        if (username.length < 3 || username.length > 32) fail(400, 'Username must be 3-32 characters');
        if (!/^[A-Za-z0-9_]+$/.test(username)) fail(400, 'Username can only contain letters, numbers, and underscores');
        if (password.length < 6) fail(400, 'Password must be at least 6 characters');
        if (members.some((m) => m.username.toLowerCase() === username.toLowerCase())) fail(409, 'Username already taken');
        const m = newMember({ id: nextId(server), username, password });
        members.push(m);
        return new Reply(201, await session(server, m));
      });

      router.add('GET', '/api/auth/me', async (ctx) => ({ user: userReply(await requireMember(ctx)) }));

      router.add('GET', '/api/auth/needs-admin', ({ server }) => ({ needsAdmin: server.data.needsAdmin }));

      router.add('POST', '/api/auth/central', async ({ body, server }) => {
        if (server.data.info.mode === 'decentral_only') fail(403, 'This server does not accept Vantoria accounts');
        const claims = await centralSigner.verify(body?.token);
        if (!claims || claims.type !== 'central') fail(401, 'Invalid token');
        let m = server.data.members.find((x) => x.centralUserId === claims.sub);
        if (!m) {
          m = newMember({ id: nextId(server), username: claims.username, centralUserId: claims.sub });
          // a welcome board greets members who joined after it was enabled
          m.onboardingCompleted = server.data.info.welcomeBoardEnabled !== true;
          server.data.members.push(m);
        }
        if (typeof body?.inviteCode === 'string') m.inviteCode = body.inviteCode;
        return session(server, m);
      });

      router.add('GET', '/api/profile/content-social-preferences', async (ctx) => (await requireMember(ctx)).preferences);
      router.add('PUT', '/api/profile/content-social-preferences', async (ctx) => {
        const m = await requireMember(ctx);
        m.preferences = mergePreferences(m.preferences, ctx.body);
        return m.preferences;
      });

      // first: its channel routes answer in place of the realm-list side's simpler ones
      addRealmChannelRoutes(router, requireMember);
      addRealmEditorRoutes(router, requireMember);
      addRealmRealmRoutes(router, index, requireMember);
      addRealmLayoutRoutes(router, requireMember);
      addEmbedRoutes(router);
      addUploadRoutes(router);
      addChatUploadRoute(router, requireMember);
      addRealmBotRoutes(router, requireMember);
      addRealmExpressionRoutes(router, requireMember);
      // diagnostic console commands for the owner: a few canned answers
      router.add('POST', '/api/admin/console-command', async (ctx) => {
        const m = await requireMember(ctx);
        if (!m.isOwner && m.role !== 'owner') fail(403, 'Only the owner can run console commands');
        const command = typeof ctx.body?.command === 'string' ? ctx.body.command.trim() : '';
        if (!command) fail(400, 'Command is required');
        if (command === 'help') return { lines: ['help', 'secure-status', 'db-status', 'db-latest <n>', 'db-checkpoint'] };
        if (command === 'db-status') return { lines: ['database: ok', `members: ${ctx.server.data.members.length}`] };
        fail(400, `Unknown command: ${command}`);
      });
      addRealmMediaRoutes(router, requireMember);
      addRealmAdminRoutes(router, requireMember);
      addRealmTheaterRoutes(router, requireMember);
      addRealmDiscoveryRoutes(router, requireMember);
      addPersonalNoteRoutes(router, { requireUser: requireMember, ownerOf: (m) => m.id, acceptsCode: (_m, code) => code === TOTP_CODE });
      addRealmMemberRoutes(router, requireMember);
      addRealmPeopleRoutes(router, requireMember);
    },

    controlRoutes(router, server) {
      addRealmControlRoutes(router, server);
      addEmbedControlRoutes(router);
      addRealmChannelControlRoutes(router);
      addRealmLayoutControlRoutes(router);
      addRealmBotControlRoutes(router);
      addRealmExpressionControlRoutes(router);
      addRealmVoiceControlRoutes(router);
      addRealmAdminControlRoutes(router);
      addRealmTheaterControlRoutes(router);
      addRealmMemberControlRoutes(router);
      addRealmPeopleControlRoutes(router);
    },

    async authenticateSocket(token, server) {
      // POST /__test/config {socketRefusal: "Banned from server"} refuses every handshake with that message.
      if (typeof server.config.socketRefusal === 'string') throw new Error(server.config.socketRefusal);
      const claims = await signer.verify(token);
      if (!claims) throw new Error('Invalid token');
      if (!server.data.members.some((m) => m.id === claims.id)) throw new Error('Removed from server');
      return { userId: claims.id };
    },

    socketEvents: {
      'theater:rooms:get': (_server, _socket, _payload, ack) => ack?.({ rooms: [] }),
      'client:foreground': () => {},
      'client:background': () => {},
      'channel:join': () => {},
      'thread:join': () => {},
      ...channelSocketEvents((server, socket) => server.data.members.find((m) => m.id === socket.data.userId)),
      ...botSocketEvents(),
      ...voiceSocketEvents((server, socket) => server.data.members.find((m) => m.id === socket.data.userId)),
      ...theaterSocketEvents((server, socket) => server.data.members.find((m) => m.id === socket.data.userId)),
    },

    /** POST /__test/token {username, expiresIn}: a realm token for a member. */
    async mintToken(body, server) {
      const m = server.data.members.find((x) => x.username === (body.username ?? REALM_USERS[0].username));
      if (!m) fail(400, `no realm member ${body.username}`);
      return realmToken(server, m, Number.isFinite(body.expiresIn) ? body.expiresIn : server.config.tokenTtlSeconds);
    },

    /** POST /__test/seed {info?: {...}, needsAdmin?, members?: [{username, password?, role?, isOwner?, permissions?}]} */
    seed(body, server) {
      Object.assign(server.data.info, body.info ?? {});
      if (typeof body.needsAdmin === 'boolean') server.data.needsAdmin = body.needsAdmin;
      for (const m of body.members ?? []) {
        if (typeof m.username !== 'string') fail(400, 'a seeded member needs a username');
        // role ids given with a member are kept for the admin member list
        server.data.members.push({
          ...newMember({ ...m, id: nextId(server) }),
          ...(Array.isArray(m.roleIds) ? { roleIds: m.roleIds } : {}),
          // role styling, presence and hidden channels for the member list
          ...seededMemberFields(m),
        });
      }
      seedRealmRealms(body, server, index);
      seedRealmChannels(body, server);
      seedRealmEditors(body, server);
    },
  };
}
