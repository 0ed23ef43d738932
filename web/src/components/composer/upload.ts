import { isHttpError } from '../../api/http';
import { createApi } from '../../api/realm';
import { playEventSound } from '../../lib/eventSounds';
import { realmInView } from '../../realms/port';
import type { RealmAttachment } from '../../messages/model';
import type { Uploader } from './draftAttachments';

/** POST /api/uploads/chat as multipart form data (`file`, `channelId`), with progress. */
export function chatUploader(channelId: string, fileName?: string): Uploader {
  return async (file, onProgress) => {
    playEventSound('uploading-attachment');
    const form = new FormData();
    form.append('file', file, fileName ?? file.name);
    form.append('channelId', channelId);
    try {
      const { data } = await createApi(realmInView()).post<RealmAttachment>('/api/uploads/chat', form, {
        // the browser sets the multipart boundary itself
        headers: { 'Content-Type': 'multipart/form-data' },
        onUploadProgress: (e) => onProgress(e.loaded, e.total),
      });
      return data;
    } catch (e) {
      if (isHttpError(e)) throw { status: e.response?.status, body: e.response?.data };
      throw { status: undefined, body: undefined };
    }
  };
}
