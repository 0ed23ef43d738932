import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { addFiles, discardDraft, draftKey, draftOf, removeAttachment, retryUpload, type Uploader } from './draftAttachments';

const file = (name: string) => new File([new Uint8Array(10)], name, { type: 'image/png' });

describe('draft attachments', () => {
  let revoked: string[];
  beforeEach(() => {
    revoked = [];
    let n = 0;
    vi.spyOn(URL, 'createObjectURL').mockImplementation(() => `blob:${++n}`);
    vi.spyOn(URL, 'revokeObjectURL').mockImplementation((u) => void revoked.push(u));
  });
  afterEach(() => vi.restoreAllMocks());

  it('uploads one after another with progress; a failure stays on its item and under the composer until a retry', async () => {
    const key = draftKey('c1', null);
    const order: string[] = [];
    const seen: number[] = [];
    let fail = true;
    const upload: Uploader = async (f, progress) => {
      order.push(`start ${f.name}`);
      progress(5, undefined);
      seen.push(draftOf(key).attachments.find((a) => a.file === f)!.progress);
      await Promise.resolve();
      order.push(`end ${f.name}`);
      if (f.name === 'b.png' && fail) throw { status: 413 };
      return { url: `/uploads/${f.name}`, mime: 'image/png', size: 10 };
    };
    await addFiles(key, [file('a.png'), file('b.png')], upload);
    expect(order).toEqual(['start a.png', 'end a.png', 'start b.png', 'end b.png']);
    expect(seen).toEqual([50, 50]);
    const [a, b] = draftOf(key).attachments;
    expect([a.status, a.remote?.url, b.status, b.error]).toEqual(['ready', '/uploads/a.png', 'error', 'File too large. Max upload size exceeded.']);
    expect(draftOf(key)).toMatchObject({ uploading: false, uploadError: 'File too large. Max upload size exceeded.' });

    fail = false;
    await retryUpload(key, b.id, upload);
    expect(draftOf(key).attachments.map((x) => x.status)).toEqual(['ready', 'ready']);
    expect(draftOf(key).uploadError).toBeNull();

    // another draft is its own; leaving items revoke their addresses
    expect(draftOf(draftKey('c1', 't9')).attachments).toEqual([]);
    removeAttachment(key, a.id);
    expect(revoked).toEqual(['blob:1']);
    discardDraft(key);
    expect(revoked).toEqual(['blob:1', 'blob:2']);
    expect(draftOf(key).attachments).toEqual([]);
  });
});
