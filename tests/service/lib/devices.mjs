// Devices of central accounts, their approval and protection (with the hosted
// passkey pages' flows), and the key store of encrypted direct messages and
// group chats.
//
// Rules the client leaves to the server, as this service plays them:
// - the first device of an account is trusted ("software_protected"); later ones start untrusted;
// - approving by passkey (hosted flow) or upgrading makes a device "passkey_protected";
// - approving with `approverDeviceId` alone needs a trusted, passkey-protected approver with a proof of the last
//   five minutes, else 403 `proofRequired`; with config `proofRequiredForActions` the same holds for approvals and
//   removals by code made from such a device;
// - a conversation's `activeKeyVersion` is null until the first accepted POST .../keys; a second secret for a
//   version is refused (409 "DM_KEY_VERSION_EXISTS"), a late share of it is accepted.
import { randomBytes, randomUUID } from 'node:crypto';
import { fail } from './http.mjs';
import { Reply } from './listener.mjs';
import { newPasskey, requestOptions, verifyAssertion } from './passkeys.mjs';

const now = () => Math.floor(Date.now() / 1000);
const PROOF_VALID_SECONDS = 300;
const FLOW_KINDS = ['approval', 'protection'];

export const deviceDefaults = () => ({ webauthnRpId: 'localhost', hostedPageOrigin: null, proofRequiredForActions: false });
export const deviceData = () => ({ passkeys: [], deviceFlows: {}, dmConversations: [], groupChats: [] });

/** A device as the client reads it (without its owner and the service's own fields). */
export function publicDevice(device) {
  const { userId: _u, provenAt: _p, challenge: _c, boundCredentialId: _b, ...rest } = device;
  return rest;
}

/** The direct conversation of two users, made on first use. */
export function dmConversation(server, userA, userB) {
  const pair = [userA, userB].sort();
  let conversation = server.data.dmConversations.find((c) => c.userIds[0] === pair[0] && c.userIds[1] === pair[1]);
  if (!conversation) {
    conversation = { id: `dm-${randomUUID()}`, userIds: pair, activeKeyVersion: null, wrapped: {} };
    server.data.dmConversations.push(conversation);
  }
  return conversation;
}

/** Makes a new group key version active and tells the members; answers it. */
export function rotateGroupKey(server, group) {
  const keyVersion = (group.keys.at(-1)?.keyVersion ?? 0) + 1;
  group.keys.push({ keyVersion, keyMaterial: randomBytes(32).toString('base64') });
  group.activeKeyVersion = keyVersion;
  return keyVersion;
}

const liveDevicesOf = (server, userIds) => server.data.devices.filter((d) => userIds.includes(d.userId) && !d.revokedAt);
const isKeyable = (d) => d.dmTrustState === 'trusted' && typeof d.dmPublicKey === 'string' && d.dmPublicKey !== '';

export function addDeviceRoutes(router, { requireUser, acceptCode }) {
  const ownDevice = (server, user, id) => {
    const device = server.data.devices.find((d) => d.id === id && d.userId === user.id);
    if (!device) fail(404, 'Device not found');
    return device;
  };
  const proven = (device) => device.provenAt && now() - device.provenAt <= PROOF_VALID_SECONDS;
  const needsProof = (device) => device.deviceSecurity !== 'software_protected' && !proven(device);

  router.add('GET', '/api/devices', async (ctx) => {
    const user = await requireUser(ctx);
    return { devices: ctx.server.data.devices.filter((d) => d.userId === user.id).map(publicDevice) };
  });

  router.add('POST', '/api/devices/:id/revoke', async (ctx) => {
    const user = await requireUser(ctx);
    const device = ownDevice(ctx.server, user, ctx.params.id);
    if (!acceptCode(user, ctx.body?.totpCode)) fail(401, 'Invalid 2FA code');
    const actor = ctx.server.data.devices.find((d) => d.id === ctx.body?.actorDeviceId && d.userId === user.id);
    if (ctx.server.config.proofRequiredForActions && actor && needsProof(actor)) fail(403, 'Device proof required', { proofRequired: true });
    Object.assign(device, { dmTrustState: 'revoked', revokedAt: now(), pushCapable: false });
    return { device: publicDevice(device) };
  });

  router.add('POST', '/api/devices/:id/approve', async (ctx) => {
    const user = await requireUser(ctx);
    const device = ownDevice(ctx.server, user, ctx.params.id);
    if (device.revokedAt) fail(400, 'Device is revoked');
    const approver = ctx.server.data.devices.find((d) => d.id === ctx.body?.approverDeviceId && d.userId === user.id && !d.revokedAt);
    if (ctx.body?.totpCode !== undefined) {
      if (!acceptCode(user, ctx.body.totpCode)) fail(401, 'Invalid 2FA code');
      if (ctx.server.config.proofRequiredForActions && approver && needsProof(approver)) fail(403, 'Device proof required', { proofRequired: true });
    } else {
      if (!approver || approver.dmTrustState !== 'trusted' || approver.deviceSecurity === 'software_protected') fail(403, 'A protected approving device is required');
      if (!proven(approver)) fail(403, 'Device proof required', { proofRequired: true });
    }
    device.dmTrustState = 'trusted';
    return { device: publicDevice(device) };
  });

  router.add('PATCH', '/api/devices/:id', async (ctx) => {
    const user = await requireUser(ctx);
    const device = ownDevice(ctx.server, user, ctx.params.id);
    if (typeof ctx.body?.proofRequiredOnLaunch !== 'boolean') fail(400, 'proofRequiredOnLaunch must be a boolean');
    if (device.dmTrustState !== 'trusted') fail(400, 'Only a trusted device can require a launch proof');
    device.proofRequiredOnLaunch = ctx.body.proofRequiredOnLaunch;
    return { device: publicDevice(device) };
  });

  // Proof of a device and its protection upgrade, in the page.
  for (const step of ['proof', 'protection']) {
    router.add('POST', `/api/devices/:id/${step}/options`, async (ctx) => {
      const user = await requireUser(ctx);
      const device = ownDevice(ctx.server, user, ctx.params.id);
      const options = await requestOptions(ctx.server, user.id);
      device.challenge = options.challenge;
      return options;
    });
    router.add('POST', `/api/devices/:id/${step}/verify`, async (ctx) => {
      const user = await requireUser(ctx);
      const device = ownDevice(ctx.server, user, ctx.params.id);
      const challenge = device.challenge;
      device.challenge = null;
      await verifyAssertion(ctx.server, user.id, ctx.body?.credential, challenge);
      if (step === 'proof') device.provenAt = now();
      else {
        if (device.dmTrustState !== 'trusted') fail(400, 'Only a trusted device can be upgraded');
        Object.assign(device, { deviceSecurity: 'passkey_protected', boundCredentialId: ctx.body.credential.id });
      }
      return { device: publicDevice(device) };
    });
  }

  // Hosted flows: started by the signed-in client, completed on the hosted page (flow id and secret, no bearer).
  for (const kind of FLOW_KINDS) {
    router.add('POST', `/api/security/webauthn/desktop/device-${kind}/start`, async (ctx) => {
      const user = await requireUser(ctx);
      const device = ownDevice(ctx.server, user, ctx.body?.deviceId);
      if (device.revokedAt) fail(400, 'Device is revoked');
      if (kind === 'approval' && device.dmTrustState === 'trusted') return { alreadyTrusted: true };
      if (kind === 'protection' && device.dmTrustState !== 'trusted') fail(400, 'Only a trusted device can be upgraded');
      const flowId = randomUUID();
      const secret = randomBytes(16).toString('hex');
      ctx.server.data.deviceFlows[flowId] = { kind, secret, userId: user.id, deviceId: device.id, status: 'pending', error: null, challenge: null };
      const origin = ctx.server.config.hostedPageOrigin ?? '';
      return { flowId, url: `${origin}/webauthn/device-${kind}/${encodeURIComponent(flowId)}?secret=${secret}` };
    });

    router.add('GET', `/api/security/webauthn/desktop/device-${kind}/:flowId/status`, async (ctx) => {
      const user = await requireUser(ctx);
      const flow = ctx.server.data.deviceFlows[ctx.params.flowId];
      if (!flow || flow.kind !== kind || flow.userId !== user.id) fail(404, 'Flow not found');
      const device = ctx.server.data.devices.find((d) => d.id === flow.deviceId);
      return { status: flow.status, ...(flow.status === 'complete' ? { device: publicDevice(device) } : {}), ...(flow.error ? { error: flow.error } : {}) };
    });

    const openFlow = (server, body) => {
      const flow = Object.hasOwn(server.data.deviceFlows, body?.flowId ?? '') ? server.data.deviceFlows[body.flowId] : null;
      if (!flow || flow.kind !== kind || typeof body?.flowSecret !== 'string' || body.flowSecret !== flow.secret) fail(404, 'Flow not found or expired');
      if (flow.status !== 'pending') fail(409, 'Flow already finished');
      return flow;
    };

    router.add('POST', `/api/security/webauthn/desktop/device-${kind}-options`, async ({ body, server }) => {
      const flow = openFlow(server, body);
      const options = await requestOptions(server, flow.userId);
      flow.challenge = options.challenge;
      return options;
    });

    router.add('POST', `/api/security/webauthn/desktop/device-${kind}-verify`, async ({ body, server }) => {
      const flow = openFlow(server, body);
      const challenge = flow.challenge;
      flow.challenge = null;
      await verifyAssertion(server, flow.userId, body?.credential, challenge);
      const device = server.data.devices.find((d) => d.id === flow.deviceId);
      Object.assign(device, { dmTrustState: 'trusted', deviceSecurity: 'passkey_protected', boundCredentialId: body.credential.id });
      flow.status = 'complete';
      return { ok: true };
    });

    router.add('POST', `/api/security/webauthn/desktop/device-${kind}-fail`, async ({ body, server }) => {
      const flow = openFlow(server, body);
      flow.status = 'failed';
      flow.error = typeof body?.error === 'string' && body.error ? body.error.slice(0, 500) : 'Device approval failed.';
      return { ok: true };
    });
  }

  // Keys of direct conversations.
  const conversationOf = (server, user, id) => {
    const conversation = server.data.dmConversations.find((c) => c.id === id);
    if (!conversation || !conversation.userIds.includes(user.id)) fail(404, 'Conversation not found');
    return conversation;
  };
  const versionsOf = (conversation, deviceId) => Object.keys(conversation.wrapped[deviceId] ?? {}).map(Number).sort((a, b) => a - b);

  router.add('GET', '/api/dms/conversations/:id/key-manifest', async (ctx) => {
    const user = await requireUser(ctx);
    const conversation = conversationOf(ctx.server, user, ctx.params.id);
    return {
      conversationId: conversation.id,
      activeKeyVersion: conversation.activeKeyVersion,
      participantUserIds: conversation.userIds,
      devices: liveDevicesOf(ctx.server, conversation.userIds).map((d) => ({
        id: d.id,
        userId: d.userId,
        dmTrustState: d.dmTrustState,
        dmPublicKey: d.dmPublicKey ?? null,
        hasWrappedKeyVersions: versionsOf(conversation, d.id),
        pushCapable: d.pushCapable === true,
        notificationPublicKey: d.notificationPublicKey ?? null,
      })),
    };
  });

  router.add('POST', '/api/dms/conversations/:id/keys', async (ctx) => {
    const user = await requireUser(ctx);
    const { server, body } = ctx;
    const conversation = conversationOf(server, user, ctx.params.id);
    const source = server.data.devices.find((d) => d.id === body?.sourceDeviceId && d.userId === user.id && !d.revokedAt);
    if (!source) fail(400, 'Unknown source device');
    const { keyVersion, wrappedKeys } = body;
    if (!Number.isInteger(keyVersion) || keyVersion < 1) fail(400, 'keyVersion must be a positive integer');
    if (!Array.isArray(wrappedKeys) || wrappedKeys.length === 0) fail(400, 'wrappedKeys must be a non-empty list');
    const keyable = liveDevicesOf(server, conversation.userIds).filter(isKeyable);
    if (!conversation.userIds.every((id) => keyable.some((d) => d.userId === id))) {
      fail(409, 'A participant has no device ready for encrypted messages', { code: 'DM_V2_PARTICIPANT_UNREADY' });
    }
    for (const w of wrappedKeys) {
      if (!keyable.some((d) => d.id === w?.deviceId)) fail(400, `Device ${w?.deviceId} cannot receive keys`);
      if (typeof w.wrappedConversationSecret !== 'string' && (typeof w.wrappedConversationSecret !== 'object' || w.wrappedConversationSecret === null)) {
        fail(400, 'wrappedConversationSecret is required');
      }
    }
    if (conversation.activeKeyVersion !== null && keyVersion !== conversation.activeKeyVersion) fail(409, 'Key version is not the active one', { code: 'DM_KEY_VERSION_MISMATCH' });
    if (conversation.activeKeyVersion !== null && wrappedKeys.some((w) => conversation.wrapped[w.deviceId]?.[keyVersion] !== undefined)) {
      fail(409, 'A key of this version already exists for a listed device', { code: 'DM_KEY_VERSION_EXISTS' });
    }
    conversation.activeKeyVersion = keyVersion;
    for (const w of wrappedKeys) {
      conversation.wrapped[w.deviceId] ??= {};
      conversation.wrapped[w.deviceId][keyVersion] = w.wrappedConversationSecret;
    }
    return new Reply(201, { ok: true, keyVersion });
  });

  router.add('GET', '/api/dms/conversations/:id/keys/me', async (ctx) => {
    const user = await requireUser(ctx);
    const conversation = conversationOf(ctx.server, user, ctx.params.id);
    const deviceId = ctx.query.get('deviceId') ?? '';
    ownDevice(ctx.server, user, deviceId);
    const mine = conversation.wrapped[deviceId] ?? {};
    return { keys: Object.keys(mine).map((v) => ({ keyVersion: Number(v), wrappedConversationSecret: mine[v] })) };
  });

  router.add('GET', '/api/group-chats/:id/keys', async (ctx) => {
    const user = await requireUser(ctx);
    const group = ctx.server.data.groupChats.find((g) => g.id === ctx.params.id);
    if (!group || !group.memberIds.includes(user.id)) fail(404, 'Group chat not found');
    return { keys: group.keys };
  });
}

export function addDeviceControlRoutes(router, server) {
  const userNamed = (username) => {
    const user = server.data.users.find((u) => u.username === username);
    if (!user) fail(400, `no central user ${username}`);
    return user;
  };

  // POST /__test/passkey {username}: a new credential of the user; answers what a virtual authenticator needs.
  router.add('POST', '/__test/passkey', ({ body }) => {
    const user = userNamed(body?.username);
    const { stored, authenticator } = newPasskey(user.id, server.config.webauthnRpId);
    server.data.passkeys.push(stored);
    return authenticator;
  });

  // POST /__test/device {deviceId, ...fields}: sets any of a device's states.
  router.add('POST', '/__test/device', ({ body }) => {
    const device = server.data.devices.find((d) => d.id === body?.deviceId);
    if (!device) fail(404, `no device ${body?.deviceId}`);
    for (const field of ['dmTrustState', 'deviceSecurity', 'proofRequiredOnLaunch', 'pushCapable', 'revokedAt', 'deviceName', 'boundCredentialId']) {
      if (Object.hasOwn(body, field)) device[field] = body[field];
    }
    return { device: publicDevice(device) };
  });

  // POST /__test/device-flow {flowId, status, error?}: ends a hosted flow as the page would.
  router.add('POST', '/__test/device-flow', ({ body }) => {
    const flow = server.data.deviceFlows[body?.flowId];
    if (!flow) fail(404, `no flow ${body?.flowId}`);
    flow.status = body.status;
    flow.error = body.error ?? null;
    if (body.status === 'complete') {
      const device = server.data.devices.find((d) => d.id === flow.deviceId);
      Object.assign(device, { dmTrustState: 'trusted', deviceSecurity: 'passkey_protected' });
    }
    return { ok: true };
  });

  // POST /__test/dm-conversation {usernames: [a, b]}: the conversation of two users (made on first use).
  router.add('POST', '/__test/dm-conversation', ({ body }) => {
    const [a, b] = (body?.usernames ?? []).map(userNamed);
    if (!a || !b) fail(400, 'two usernames are needed');
    const conversation = dmConversation(server, a.id, b.id);
    // listed from now on, as one either user opened
    conversation.listed = true;
    return { id: conversation.id };
  });

  // POST /__test/group-chat {name, usernames}: a group chat of these users with key version 1.
  router.add('POST', '/__test/group-chat', ({ body }) => {
    const members = (body?.usernames ?? []).map(userNamed);
    const group = { id: `gc-${randomUUID()}`, name: body?.name ?? 'Group', ownerId: members[0]?.id ?? null, memberIds: members.map((u) => u.id), keys: [], activeKeyVersion: null };
    rotateGroupKey(server, group);
    server.data.groupChats.push(group);
    return { id: group.id, keys: group.keys };
  });

  // POST /__test/group-chat/rotate {groupId, removeUsername?}: a new key version; a removed member is told so.
  router.add('POST', '/__test/group-chat/rotate', ({ body }) => {
    const group = server.data.groupChats.find((g) => g.id === body?.groupId);
    if (!group) fail(404, `no group chat ${body?.groupId}`);
    if (body.removeUsername) {
      const removed = userNamed(body.removeUsername);
      group.memberIds = group.memberIds.filter((id) => id !== removed.id);
      server.emit('gc:removed', { groupChatId: group.id }, { userId: removed.id });
    }
    const keyVersion = rotateGroupKey(server, group);
    for (const userId of group.memberIds) server.emit('gc:key:rotated', { groupChatId: group.id, keyVersion }, { userId });
    return { keyVersion };
  });
}
