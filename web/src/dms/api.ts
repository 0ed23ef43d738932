// The central server's direct-chat calls, with the session's bearer.
import { createAuthenticatedApi } from '../api/central';

const enc = encodeURIComponent;
const api = () => createAuthenticatedApi();

export async function getConversations(signal?: AbortSignal): Promise<unknown> {
  return (await api().get('/api/dms/conversations', { signal })).data;
}

export async function getMessages(otherUserId: string, before?: number): Promise<unknown> {
  const params: Record<string, number> = { limit: 50 };
  if (before !== undefined) params.before = before;
  return (await api().get(`/api/dms/${enc(otherUserId)}/messages`, { params })).data;
}

export interface SendFields {
  encryptedPayload: string;
  notificationPreviewEnvelopes: unknown[];
  nsfwTags: string[];
  voiceExpiresAt: number | null;
  scheduledAt: number | null;
}

/** JSON without files; with files a multipart form (envelopes and tags as JSON texts) with one `attachment` part each. */
export async function postMessage(otherUserId: string, fields: SendFields, files: readonly File[]): Promise<unknown> {
  const path = `/api/dms/${enc(otherUserId)}/send`;
  if (files.length === 0) return (await api().post(path, fields)).data;
  const form = new FormData();
  form.append('encryptedPayload', fields.encryptedPayload);
  form.append('notificationPreviewEnvelopes', JSON.stringify(fields.notificationPreviewEnvelopes));
  form.append('nsfwTags', JSON.stringify(fields.nsfwTags));
  if (fields.voiceExpiresAt !== null) form.append('voiceExpiresAt', String(fields.voiceExpiresAt));
  if (fields.scheduledAt !== null) form.append('scheduledAt', String(fields.scheduledAt));
  for (const file of files) form.append('attachment', file, file.name);
  // the form's own type: the client's JSON default would turn the form into JSON
  return (await api().post(path, form, { headers: { 'Content-Type': 'multipart/form-data' } })).data;
}

export async function postReaction(messageId: string, emoji: string): Promise<unknown> {
  return (await api().post(`/api/dms/${enc(messageId)}/reactions`, { emoji })).data;
}

export async function patchMessage(messageId: string, encryptedPayload: string): Promise<void> {
  await api().patch(`/api/dms/${enc(messageId)}`, { encryptedPayload });
}

export async function deleteMessage(messageId: string): Promise<void> {
  await api().delete(`/api/dms/${enc(messageId)}`);
}

export async function postMarkRead(conversationId: string): Promise<void> {
  await api().post(`/api/dms/conversations/${enc(conversationId)}/mark-read`, {});
}

export async function getPins(conversationId: string): Promise<unknown> {
  return (await api().get(`/api/dms/conversations/${enc(conversationId)}/pins`)).data;
}

export async function setPin(messageId: string, pinned: boolean): Promise<void> {
  if (pinned) await api().put(`/api/dms/${enc(messageId)}/pin`, {});
  else await api().delete(`/api/dms/${enc(messageId)}/pin`);
}

export async function getRetentionRequest(conversationId: string): Promise<unknown> {
  return (await api().get(`/api/dms/conversations/${enc(conversationId)}/retention-request`)).data;
}

export async function postRetentionRequest(conversationId: string, retentionDays: number): Promise<unknown> {
  return (await api().post(`/api/dms/conversations/${enc(conversationId)}/request-retention`, { retentionDays })).data;
}

export async function postRetentionResponse(conversationId: string, accept: boolean): Promise<unknown> {
  return (await api().post(`/api/dms/conversations/${enc(conversationId)}/respond-retention`, { accept })).data;
}
