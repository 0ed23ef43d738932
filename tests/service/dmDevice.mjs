// A device of a central account played by a test, over the central server's
// HTTP interface: it registers its own X25519 keys, reads manifests, creates
// and shares conversation secrets, unwraps what was shared with it and
// encrypts and decrypts messages with the node:crypto twin of the client's
// formats (lib/dmcrypto.mjs).
import { randomUUID } from 'node:crypto';
import { encryptV1, encryptV2, decryptDirect, newConversationSecret, newDeviceKeys, unwrapSecret, wrapSecret } from './lib/dmcrypto.mjs';

export class ServiceDevice {
  /**
   * @param {string} central the central server's address
   * @param {string} token a session token of the account
   * @param {{ deviceId?: string, deviceName?: string }} [options]
   */
  constructor(central, token, { deviceId = randomUUID(), deviceName = 'Service device' } = {}) {
    this.central = central;
    this.token = token;
    this.deviceId = deviceId;
    this.deviceName = deviceName;
    this.dm = newDeviceKeys();
    this.notification = newDeviceKeys();
    /** @type {Map<string, string>} "conversation.version" -> secret (base64) */
    this.secrets = new Map();
  }

  async call(method, path, body) {
    const r = await fetch(`${this.central}${path}`, {
      method,
      headers: { authorization: `Bearer ${this.token}`, ...(body === undefined ? {} : { 'content-type': 'application/json' }) },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await r.text();
    return { status: r.status, body: text ? JSON.parse(text) : null };
  }

  async register() {
    const r = await this.call('POST', '/api/devices/register', {
      deviceId: this.deviceId,
      deviceName: this.deviceName,
      platform: 'web',
      browserName: 'Node',
      dmPublicKey: this.dm.publicKey,
      notificationPublicKey: this.notification.publicKey,
    });
    if (r.status !== 200) throw new Error(`register: ${r.status} ${JSON.stringify(r.body)}`);
    return r.body.device;
  }

  async manifest(conversationId) {
    const r = await this.call('GET', `/api/dms/conversations/${encodeURIComponent(conversationId)}/key-manifest`);
    if (r.status !== 200) throw new Error(`manifest: ${r.status} ${JSON.stringify(r.body)}`);
    return r.body;
  }

  /** Wraps `secret` for `devices` and posts them; answers the reply (status and body). */
  postKeys(conversationId, keyVersion, secret, devices, { asText = true } = {}) {
    const wrappedKeys = devices.map((d) => {
      const wrapped = wrapSecret(secret, d.dmPublicKey, { conversationId, keyVersion });
      return { deviceId: d.id, wrappedConversationSecret: asText ? JSON.stringify(wrapped) : wrapped };
    });
    return this.call('POST', `/api/dms/conversations/${encodeURIComponent(conversationId)}/keys`, { sourceDeviceId: this.deviceId, keyVersion, wrappedKeys });
  }

  /** The secret of a version that was shared with this device, or null. */
  async fetchSecret(conversationId, keyVersion) {
    const cached = this.secrets.get(`${conversationId}.${keyVersion}`);
    if (cached) return cached;
    const r = await this.call('GET', `/api/dms/conversations/${encodeURIComponent(conversationId)}/keys/me?deviceId=${encodeURIComponent(this.deviceId)}`);
    const entry = r.body?.keys?.find((k) => k.keyVersion === keyVersion);
    if (!entry) return null;
    const secret = unwrapSecret(entry.wrappedConversationSecret, this.dm.privateKey, { conversationId, keyVersion });
    this.secrets.set(`${conversationId}.${keyVersion}`, secret);
    return secret;
  }

  /**
   * The key for sending, as the client makes it: the active version's secret (sharing it with trusted devices that
   * lack it), else a new first secret; null when a participant is not ready.
   */
  async sendingKey(conversationId) {
    const manifest = await this.manifest(conversationId);
    const trusted = manifest.devices.filter((d) => d.dmTrustState === 'trusted' && d.dmPublicKey);
    if (manifest.activeKeyVersion !== null) {
      const version = manifest.activeKeyVersion;
      const secret = await this.fetchSecret(conversationId, version);
      if (!secret) throw new Error('No v2 DM key available for this device');
      const lacking = trusted.filter((d) => !d.hasWrappedKeyVersions.includes(version));
      if (lacking.length) await this.postKeys(conversationId, version, secret, lacking);
      return { secret, keyVersion: version };
    }
    const secret = newConversationSecret();
    const r = await this.postKeys(conversationId, 1, secret, trusted);
    if (r.status === 409 && r.body?.code === 'DM_V2_PARTICIPANT_UNREADY') return null;
    if (r.status !== 201) throw new Error(`keys: ${r.status} ${JSON.stringify(r.body)}`);
    this.secrets.set(`${conversationId}.1`, secret);
    return { secret, keyVersion: 1 };
  }

  /** An `encryptedPayload` of `text`: format 2 when a key exists, else format 1. */
  async encrypt(conversationId, text) {
    const key = await this.sendingKey(conversationId);
    return key ? encryptV2(text, { conversationId, secret: key.secret, kid: key.keyVersion }) : encryptV1(text, { conversationId });
  }

  /** Reads an `encryptedPayload` of either format; answers { format, text }. */
  async decrypt(conversationId, payload) {
    const record = JSON.parse(payload);
    const secret = record.v === 2 ? await this.fetchSecret(conversationId, record.kid) : null;
    return decryptDirect(payload, { conversationId, secretFor: () => secret });
  }
}
