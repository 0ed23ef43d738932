// Calls of the central server about conversation keys and group keys.
import { createAuthenticatedApi } from '../api/central';
import { readKeyManifest, readMyKeys, readGroupKeys, type KeyManifest, type MyWrappedKey, type GroupKey, type WrappedKey } from '../crypto';

const enc = encodeURIComponent;

export async function fetchManifest(conversationId: string): Promise<KeyManifest> {
  const { data } = await createAuthenticatedApi().get(`/api/dms/conversations/${enc(conversationId)}/key-manifest`);
  return readKeyManifest(data);
}

export async function postWrappedKeys(conversationId: string, sourceDeviceId: string, keyVersion: number, wrappedKeys: WrappedKey[]): Promise<void> {
  await createAuthenticatedApi().post(`/api/dms/conversations/${enc(conversationId)}/keys`, { sourceDeviceId, keyVersion, wrappedKeys });
}

export async function fetchMyKeys(conversationId: string, deviceId: string): Promise<MyWrappedKey[]> {
  const { data } = await createAuthenticatedApi().get(`/api/dms/conversations/${enc(conversationId)}/keys/me`, { params: { deviceId } });
  return readMyKeys(data);
}

export async function fetchGroupKeys(groupId: string): Promise<GroupKey[]> {
  const { data } = await createAuthenticatedApi().get(`/api/group-chats/${enc(groupId)}/keys`);
  return readGroupKeys(data);
}
