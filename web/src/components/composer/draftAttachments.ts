import { create } from 'zustand';
import type { RealmAttachment } from '../../messages/model';
import { newAttachmentId, progressPercent, uploadErrorText } from './attachmentRules';

// Pending attachments per draft (channel + ":" + thread or "main"). They live
// as long as the page, so switching channels keeps them; object addresses of
// attachments that leave a draft are revoked.

export interface PendingAttachment {
  id: string;
  file: File;
  previewUrl: string;
  status: 'uploading' | 'ready' | 'error';
  progress: number;
  remote?: RealmAttachment;
  error?: string;
}

export interface Draft {
  attachments: PendingAttachment[];
  uploading: boolean;
  uploadError: string | null;
}

/** Sends one file; reports progress and answers the realm's reply, or throws `{status, body}`. */
export type Uploader = (file: File, onProgress: (loaded: number, total: number | undefined) => void) => Promise<RealmAttachment>;

export const draftKey = (channelId: string, threadId: string | null): string => `${channelId}:${threadId ?? 'main'}`;

const EMPTY: Draft = { attachments: [], uploading: false, uploadError: null };

interface DraftState {
  drafts: Record<string, Draft>;
  patch: (key: string, change: (d: Draft) => Partial<Draft>) => void;
}

export const useDraftStore = create<DraftState>()((set) => ({
  drafts: {},
  patch: (key, change) =>
    set((s) => {
      const before = s.drafts[key] ?? EMPTY;
      const after = { ...before, ...change(before) };
      const kept = new Set(after.attachments.map((a) => a.id));
      for (const a of before.attachments) if (!kept.has(a.id)) revoke(a.previewUrl);
      return { drafts: { ...s.drafts, [key]: after } };
    }),
}));

function revoke(url: string) {
  try {
    URL.revokeObjectURL(url);
  } catch {
    // nothing to free
  }
}

export const draftOf = (key: string): Draft => useDraftStore.getState().drafts[key] ?? EMPTY;

const setOne = (key: string, id: string, change: Partial<PendingAttachment>) =>
  useDraftStore.getState().patch(key, (d) => ({ attachments: d.attachments.map((a) => (a.id === id ? { ...a, ...change } : a)) }));

async function uploadOne(key: string, item: PendingAttachment, upload: Uploader): Promise<void> {
  setOne(key, item.id, { status: 'uploading', progress: 0, error: undefined, remote: undefined });
  try {
    const remote = await upload(item.file, (loaded, total) => setOne(key, item.id, { progress: progressPercent(loaded, total, item.file.size) }));
    setOne(key, item.id, { status: 'ready', progress: 100, remote });
  } catch (e) {
    const failure = (e ?? {}) as { status?: number; body?: unknown };
    const error = uploadErrorText(failure.status, failure.body);
    setOne(key, item.id, { status: 'error', error });
    useDraftStore.getState().patch(key, () => ({ uploadError: error }));
  }
}

/** Adds the files to the draft and uploads them one after another. */
export async function addFiles(key: string, files: File[], upload: Uploader): Promise<void> {
  const items: PendingAttachment[] = files.map((file) => ({ id: newAttachmentId(), file, previewUrl: URL.createObjectURL(file), status: 'uploading', progress: 0 }));
  useDraftStore.getState().patch(key, (d) => ({ attachments: [...d.attachments, ...items], uploadError: null }));
  await runUploads(key, items, upload);
}

export async function retryUpload(key: string, id: string, upload: Uploader): Promise<void> {
  const item = draftOf(key).attachments.find((a) => a.id === id);
  if (!item) return;
  useDraftStore.getState().patch(key, () => ({ uploadError: null }));
  await runUploads(key, [item], upload);
}

async function runUploads(key: string, items: PendingAttachment[], upload: Uploader) {
  useDraftStore.getState().patch(key, () => ({ uploading: true }));
  try {
    for (const item of items) {
      if (!draftOf(key).attachments.some((a) => a.id === item.id)) continue;
      await uploadOne(key, item, upload);
    }
  } finally {
    useDraftStore.getState().patch(key, (d) => ({ uploading: d.attachments.some((a) => a.status === 'uploading') }));
  }
}

export const removeAttachment = (key: string, id: string) =>
  useDraftStore.getState().patch(key, (d) => ({ attachments: d.attachments.filter((a) => a.id !== id) }));

export const discardDraft = (key: string) => useDraftStore.getState().patch(key, () => ({ ...EMPTY }));
