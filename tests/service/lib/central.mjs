// The replacement central server: accounts signed in with an authenticator
// code, sessions as signed JWTs, profiles and account preferences.
import { randomUUID } from 'node:crypto';
import { addCentralExpressionRoutes } from './expressions.mjs';
import { fail } from './http.mjs';
import { CENTRAL_PEERS, CENTRAL_USER, TOTP_CODE, UPDATE_CHANNELS, defaultPreferences } from './fixtures.mjs';
import { Reply } from './listener.mjs';
import { mergePreferences } from './preferences.mjs';
import { addCentralRealmRoutes, seedCentralRealms } from './realms.mjs';
import { addEmbedControlRoutes, addEmbedRoutes, addOembedStandIn } from './media.mjs';
import { addGroupControlRoutes, addGroupRoutes, groupData, groupSocketEvents } from './groups.mjs';
import { addDmControlRoutes, addDmRoutes, dmData, dmDefaults, dmSocketEvents } from './dms.mjs';
import { addDeviceControlRoutes, addDeviceRoutes, deviceData, deviceDefaults, publicDevice } from './devices.mjs';
import { addCallControlRoutes, addCallRoutes, callData, callSocketClosed, callSocketEvents, callSocketOpened } from './calls.mjs';
import { addNotificationControlRoutes, addNotificationRoutes, notificationData } from './notifications.mjs';
import { addCentralDiscoveryControlRoutes, addCentralDiscoveryRoutes, discoveryData } from './discovery.mjs';
import { addFriendControlRoutes, addFriendRoutes, friendData } from './friends.mjs';
import { addPersonalNoteRoutes, personalNotesData } from './personalNotes.mjs';
import { addCentralPeopleControlRoutes, addCentralPeopleRoutes } from './people.mjs';
import { addGameLibraryControlRoutes, addGameLibraryRoutes, gameLibraryData } from './gameLibrary.mjs';
import { acceptCode, addSecurityControlRoutes, addSecurityRoutes, securityData, securityDefaults, seededBackupCodes } from './security.mjs';

const DAY = 24 * 3600;

function newUser({ id, username, backupCodes = [], syncKey }) {
  return {
    id: id ?? `c-${randomUUID()}`,
    username,
    backupCodes: seededBackupCodes(backupCodes),
    backupCodesGeneratedAt: Math.floor(Date.now() / 1000),
    totpCode: TOTP_CODE,
    syncKey: syncKey ?? randomUUID().replaceAll('-', '') + randomUUID().replaceAll('-', ''),
    profile: {
      displayName: username,
      avatar: null,
      banner: null,
      bio: '',
      status: 'online',
      customStatusText: null,
      socialProfileEnabled: false,
      socialProfileConfig: null,
      activityType: null,
      activityText: null,
      activityStartedAt: null,
    },
    preferences: defaultPreferences(),
    pins: [],
  };
}

export function centralApi(signer) {
  const sessionToken = (server, user, ttlSeconds = server.config.tokenTtlSeconds) =>
    signer.sign({ type: 'central', sub: user.id, username: user.username }, ttlSeconds);

  const findUser = (server, id) => server.data.users.find((u) => u.id === id);

  /** The signed-in user of a request; fails with the texts the client reads as "session gone". */
  async function requireUser({ bearer, server }) {
    if (!bearer) fail(401, 'No token');
    const claims = await signer.verify(bearer);
    if (!claims || claims.type !== 'central') fail(401, 'Invalid token');
    const user = findUser(server, claims.sub);
    if (!user) fail(401, 'Account not found');
    return user;
  }

  return {
    kind: 'central',
    signer,
    initialData: () => ({
      users: [CENTRAL_USER, ...CENTRAL_PEERS].map(newUser),
      pendingRegistrations: {},
      devices: [],
      ...deviceData(),
      ...dmData(),
      ...groupData(),
      ...securityData(),
      ...callData(),
      ...notificationData(),
      ...friendData(),
      ...discoveryData(),
      ...personalNotesData(),
      ...gameLibraryData(),
    }),
    defaultConfig: () => ({ appVersion: '1.8.1', tokenTtlSeconds: 7 * DAY, refreshGraceSeconds: 30 * DAY, captchaEnabled: false, personalExpressions: 'on', personalEmoteLimit: 10, personalStickerLimit: 10, ...deviceDefaults(), ...dmDefaults(), ...securityDefaults() }),

    routes(router) {
      router.add('GET', '/api/version', ({ server }) => ({ version: server.config.appVersion ?? '1.8.1' }));

      router.add('POST', '/api/login', async ({ body, server }) => {
        const username = typeof body?.username === 'string' ? body.username.trim().toLowerCase() : '';
        const user = server.data.users.find((u) => u.username.toLowerCase() === username);
        if (!user || !acceptCode(user, body?.totpCode)) fail(401, 'Invalid username or 2FA code');
        return { token: await sessionToken(server, user), user: { id: user.id, username: user.username }, syncKey: user.syncKey };
      });

      router.add('POST', '/api/login/refresh', async ({ bearer, server }) => {
        if (!bearer) fail(401, 'No token');
        const claims = await signer.verify(bearer, { graceSeconds: server.config.refreshGraceSeconds });
        if (!claims || claims.type !== 'central') fail(401, 'Invalid token');
        const user = findUser(server, claims.sub);
        if (!user) fail(401, 'Account not found');
        return { token: await sessionToken(server, user) };
      });

      router.add('GET', '/api/profile/me', async (ctx) => {
        const user = await requireUser(ctx);
        return { id: user.id, username: user.username, ...user.profile };
      });

      // the profile's activity line
      router.add('PUT', '/api/profile/me/activity', async (ctx) => {
        const user = await requireUser(ctx);
        const b = ctx.body ?? {};
        if (!['Playing', 'Listening', 'Watching', 'Custom'].includes(b.activityType) || typeof b.activityText !== 'string' || !b.activityText.trim()) fail(400, 'Invalid activity');
        const startedAt = Number.isFinite(b.activityStartedAt) ? Math.floor(b.activityStartedAt) : Math.floor(Date.now() / 1000);
        Object.assign(user.profile, { activityType: b.activityType, activityText: b.activityText.trim().slice(0, 128), activityStartedAt: startedAt });
        return { id: user.id, activityType: user.profile.activityType, activityText: user.profile.activityText, activityStartedAt: startedAt };
      });
      router.add('DELETE', '/api/profile/me/activity', async (ctx) => {
        const user = await requireUser(ctx);
        Object.assign(user.profile, { activityType: null, activityText: null, activityStartedAt: null });
        return { id: user.id, activityType: null, activityText: null, activityStartedAt: null };
      });

      router.add('GET', '/api/register/hcaptcha-config', ({ server }) => ({
        enabled: server.config.captchaEnabled,
        siteKey: server.config.captchaEnabled ? '10000000-ffff-ffff-ffff-000000000001' : '',
      }));

      router.add('POST', '/api/register/start', ({ body, server }) => {
        const username = typeof body?.username === 'string' ? body.username.trim() : '';
        if (!/^[A-Za-z0-9_]{3,32}$/.test(username)) fail(400, 'Username must be 3-32 letters, numbers or underscores');
        if (server.config.captchaEnabled && !body?.captchaToken) fail(400, 'Captcha verification failed');
        if (server.data.users.some((u) => u.username.toLowerCase() === username.toLowerCase())) fail(409, 'Username already taken');
        const pendingId = randomUUID();
        server.data.pendingRegistrations[pendingId] = { username };
        return { pendingId, qrCode: QR_PLACEHOLDER, manualCode: 'JBSWY3DPEHPK3PXP' };
      });

      router.add('POST', '/api/register/confirm', ({ body, server }) => {
        const pending = server.data.pendingRegistrations[body?.pendingId];
        if (!pending) fail(400, 'Registration expired. Please start again.');
        if (body?.totpCode !== TOTP_CODE) fail(400, 'Invalid TOTP code');
        delete server.data.pendingRegistrations[body.pendingId];
        const user = newUser({ username: pending.username });
        server.data.users.push(user);
        return new Reply(201, { ok: true, user: { id: user.id, username: user.username } });
      });

      router.add('GET', '/api/profile/content-social-preferences', async (ctx) => (await requireUser(ctx)).preferences);
      router.add('PUT', '/api/profile/content-social-preferences', async (ctx) => {
        const user = await requireUser(ctx);
        user.preferences = mergePreferences(user.preferences, ctx.body);
        return user.preferences;
      });

      // mobile push categories: absent keys read as their defaults; a PUT changes the booleans it names
      const PUSH_DEFAULTS = { pushWhenOnline: false, notifDMs: true, notifServers: true, notifFriendRequests: true };
      router.add('GET', '/api/push/global-prefs', async (ctx) => ({ ...PUSH_DEFAULTS, ...(await requireUser(ctx)).pushPrefs }));
      router.add('PUT', '/api/push/global-prefs', async (ctx) => {
        const user = await requireUser(ctx);
        const body = ctx.body ?? {};
        const changes = Object.fromEntries(Object.keys(PUSH_DEFAULTS).filter((k) => body[k] !== undefined).map((k) => [k, body[k]]));
        if (Object.keys(changes).length === 0 || Object.values(changes).some((v) => typeof v !== 'boolean')) fail(400, 'Invalid preferences');
        user.pushPrefs = { ...user.pushPrefs, ...changes };
        return { ...PUSH_DEFAULTS, ...user.pushPrefs };
      });

      // saved listen volumes of other users (0-300 by user id)
      router.add('GET', '/api/profile/voice-user-volumes', async (ctx) => ({ volumes: (await requireUser(ctx)).voiceUserVolumes ?? {} }));
      router.add('PUT', '/api/profile/voice-user-volumes', async (ctx) => {
        const user = await requireUser(ctx);
        const volumes = ctx.body?.volumes;
        if (typeof volumes !== 'object' || volumes === null || Array.isArray(volumes)) fail(400, 'volumes must be an object');
        user.voiceUserVolumes = Object.fromEntries(Object.entries(volumes).filter(([, v]) => Number.isFinite(v) && v >= 0 && v <= 300));
        return { ok: true, volumes: user.voiceUserVolumes };
      });

      router.add('GET', '/api/user-settings/pinned-dms', async (ctx) => ({ pins: (await requireUser(ctx)).pins }));
      router.add('PUT', '/api/user-settings/pinned-dms', async (ctx) => {
        const user = await requireUser(ctx);
        if (!Array.isArray(ctx.body?.pins)) fail(400, 'pins must be an array');
        user.pins = ctx.body.pins;
        return { pins: user.pins };
      });

      router.add('GET', '/api/desktop/update-channels', () => UPDATE_CHANNELS);

      router.add('POST', '/api/devices/register', async (ctx) => {
        const user = await requireUser(ctx);
        const b = ctx.body ?? {};
        if (typeof b.deviceId !== 'string' || b.deviceId === '') fail(400, 'deviceId is required');
        const devices = ctx.server.data.devices;
        let device = devices.find((d) => d.userId === user.id && d.id === b.deviceId);
        if (!device) {
          const first = !devices.some((d) => d.userId === user.id && !d.revokedAt);
          device = {
            id: b.deviceId,
            userId: user.id,
            deviceSecurity: 'software_protected',
            dmTrustState: first ? 'trusted' : 'untrusted',
            proofRequiredOnLaunch: false,
            revokedAt: null,
            firstSeenAt: Math.floor(Date.now() / 1000),
          };
          devices.push(device);
        }
        Object.assign(device, {
          deviceName: b.deviceName ?? null,
          platform: b.platform ?? null,
          browserName: b.browserName ?? null,
          dmPublicKey: b.dmPublicKey ?? null,
          notificationPublicKey: b.notificationPublicKey ?? null,
          pushCapable: !device.revokedAt && typeof b.notificationPublicKey === 'string',
          lastSeenAt: Math.floor(Date.now() / 1000),
        });
        return { device: publicDevice(device) };
      });

      addDeviceRoutes(router, { requireUser, acceptCode });
      addDmRoutes(router, { requireUser });
      addGroupRoutes(router, { requireUser });
      addFriendRoutes(router, { requireUser });
      addCentralDiscoveryRoutes(router, requireUser);
      addSecurityRoutes(router, { requireUser, sessionToken });
      addCallRoutes(router, { requireUser });
      addNotificationRoutes(router, { requireUser });
      addPersonalNoteRoutes(router, { requireUser, ownerOf: (user) => user.id, acceptsCode: (user, code) => acceptCode(user, code, { authenticatorOnly: true }) });

      addCentralRealmRoutes(router, requireUser);
      addCentralExpressionRoutes(router, requireUser);
      addEmbedRoutes(router);
      addOembedStandIn(router);
      addCentralPeopleRoutes(router, requireUser);
      addGameLibraryRoutes(router);
    },

    controlRoutes(router, server) {
      addEmbedControlRoutes(router, server);
      addDeviceControlRoutes(router, server);
      addDmControlRoutes(router, server);
      addGroupControlRoutes(router, server);
      addFriendControlRoutes(router, server);
      addCentralDiscoveryControlRoutes(router, server);
      addSecurityControlRoutes(router, server);
      addCallControlRoutes(router, server);
      addNotificationControlRoutes(router, server);
      addCentralPeopleControlRoutes(router);
      addGameLibraryControlRoutes(router, server);
    },

    async authenticateSocket(token) {
      const claims = await signer.verify(token);
      if (!claims || claims.type !== 'central') throw new Error('Invalid token');
      return { userId: claims.sub };
    },

    socketEvents: {
      ...dmSocketEvents(),
      ...groupSocketEvents(),
      ...callSocketEvents(),
    },

    onSocketOpen: callSocketOpened,
    onSocketClose: callSocketClosed,

    /** POST /__test/token {username, expiresIn}: a session token for a seeded user, expired when expiresIn is negative. */
    async mintToken(body, server) {
      const user = server.data.users.find((u) => u.username === (body.username ?? CENTRAL_USER.username));
      if (!user) fail(400, `no central user ${body.username}`);
      return sessionToken(server, user, Number.isFinite(body.expiresIn) ? body.expiresIn : server.config.tokenTtlSeconds);
    },

    /** POST /__test/seed {users: [{username, id?, backupCodes?, syncKey?, profile?, preferences?}]} */
    seed(body, server) {
      for (const u of body.users ?? []) {
        if (typeof u.username !== 'string') fail(400, 'a seeded user needs a username');
        const user = newUser(u);
        Object.assign(user.profile, u.profile ?? {});
        Object.assign(user.preferences, u.preferences ?? {});
        server.data.users = server.data.users.filter((x) => x.username !== user.username);
        server.data.users.push(user);
      }
      seedCentralRealms(body, server);
    },
  };
}

// A 1x1 PNG as a data: URL stands in for the authenticator QR code.
const QR_PLACEHOLDER =
  'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';
