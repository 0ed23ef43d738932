// Group keys as this page holds them: loaded per group on first need, and
// again when the central server announces a rotation ("gc:key:rotated").
import { decryptGroupMessage, encryptGroupMessage, groupMessageKeyVersion, type GroupDecrypted, type GroupKey } from '../crypto';
import { fetchGroupKeys } from './api';

const loaded = new Map<string, Promise<GroupKey[]>>();

/** The group's keys, loaded once; a failed load is asked again next time. */
export function groupKeysFor(groupId: string): Promise<GroupKey[]> {
  let keys = loaded.get(groupId);
  if (!keys) {
    keys = fetchGroupKeys(groupId);
    loaded.set(groupId, keys);
    keys.catch(() => {
      if (loaded.get(groupId) === keys) loaded.delete(groupId);
    });
  }
  return keys;
}

/** A rotation was announced (or the group left): the next use loads the keys again. */
export function dropGroupKeys(groupId?: string): void {
  if (groupId === undefined) loaded.clear();
  else loaded.delete(groupId);
}

export async function encryptForGroup(groupId: string, activeKeyVersion: number, text: string | null | undefined) {
  return encryptGroupMessage(text, await groupKeysFor(groupId), activeKeyVersion);
}

/** A group message's text (or its bracketed stand-in); never throws. */
export async function decryptFromGroup(groupId: string, message: { encrypted_payload?: unknown; encryptedPayload?: unknown; key_version?: unknown; keyVersion?: unknown }): Promise<GroupDecrypted> {
  let keys: GroupKey[] = [];
  try {
    keys = await groupKeysFor(groupId);
  } catch {
    // no keys: the bracketed text of a missing key
  }
  return decryptGroupMessage(message.encrypted_payload ?? message.encryptedPayload, keys, groupMessageKeyVersion(message));
}
