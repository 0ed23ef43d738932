import { useEffect, useMemo, useState } from 'react';
import { createApi } from '../../api/realm';
import { realmInView } from '../../realms/port';
import { useThreadStore, type PostAttachment } from '../../messages/threads';
import { Button } from '../ui';

// The new post form of a forum: title, body with its counter, a cover image
// (chosen or dropped) and attached files. The cover and the files are
// uploaded side by side, then the post is made and the list loaded again.

export const TITLE_MAX = 100;
export const BODY_MAX = 2000;

/** POST /api/uploads/chat with only the file, as forum uploads go. */
async function uploadFile(file: File): Promise<PostAttachment> {
  const form = new FormData();
  form.append('file', file, file.name);
  const { data } = await createApi(realmInView()).post<{ url?: unknown; mime?: unknown; size?: unknown }>('/api/uploads/chat', form, {
    headers: { 'Content-Type': 'multipart/form-data' },
  });
  if (typeof data?.url !== 'string') throw new Error('Upload failed');
  return { url: data.url, mime: typeof data.mime === 'string' ? data.mime : file.type, size: typeof data.size === 'number' ? data.size : file.size };
}

const extensionOf = (name: string) => (/\.([^.]+)$/.exec(name)?.[1] ?? 'file').toUpperCase();

function useObjectUrl(file: File | null): string | null {
  const url = useMemo(() => (file ? URL.createObjectURL(file) : null), [file]);
  useEffect(() => () => (url ? URL.revokeObjectURL(url) : undefined), [url]);
  return url;
}

export function NewPostForm({ channelId, onDone, onCancel }: { channelId: string; onDone: () => void; onCancel: () => void }) {
  const [title, setTitle] = useState('');
  const [body, setBody] = useState('');
  const [cover, setCover] = useState<File | null>(null);
  const [files, setFiles] = useState<File[]>([]);
  const [posting, setPosting] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const coverUrl = useObjectUrl(cover);
  const ready = title.trim() !== '' && body.trim() !== '' && !posting;

  const takeCover = (list: FileList | null) => {
    const file = list ? Array.from(list).find((f) => f.type.startsWith('image/')) : undefined;
    if (file) setCover(file);
  };

  const submit = async () => {
    if (!ready) return;
    setPosting(true);
    setError(null);
    try {
      const [coverUpload, attachments] = await Promise.all([cover ? uploadFile(cover) : Promise.resolve(null), Promise.all(files.map(uploadFile))]);
      const store = useThreadStore.getState();
      await store.createForumPost(channelId, title.trim(), body, coverUpload?.url ?? null, attachments);
      void store.fetchForumPosts(channelId).catch(() => {});
      onDone();
    } catch (e) {
      setError(e instanceof Error && e.message ? e.message : 'Failed to create post');
      setPosting(false);
    }
  };

  return (
    <form
      className="flex flex-col gap-3 rounded-lg border border-border bg-bg-sidebar p-4"
      data-testid="new-post-form"
      onSubmit={(e) => {
        e.preventDefault();
        void submit();
      }}
    >
      <input aria-label="Title" placeholder="Title" maxLength={TITLE_MAX} value={title} onChange={(e) => setTitle(e.target.value)} className="rounded bg-bg-input px-2 py-1 font-semibold" />
      <div className="flex flex-col gap-1">
        <textarea
          aria-label="Message"
          placeholder="Enter a message..."
          maxLength={BODY_MAX}
          rows={5}
          value={body}
          onChange={(e) => setBody(e.target.value)}
          className="rounded bg-bg-input px-2 py-1 text-sm"
        />
        <span className="self-end text-xs text-text-hint" data-testid="post-counter">
          {body.length}/{BODY_MAX}
        </span>
      </div>
      <div
        className="flex items-center gap-3 rounded border border-dashed border-border p-2"
        data-testid="cover-well"
        onDragOver={(e) => e.preventDefault()}
        onDrop={(e) => {
          e.preventDefault();
          takeCover(e.dataTransfer.files);
        }}
      >
        {coverUrl ? (
          <>
            <img src={coverUrl} alt="Cover" className="h-16 w-28 rounded object-cover" />
            <button type="button" className="text-sm text-danger hover:underline" onClick={() => setCover(null)}>
              Remove image
            </button>
          </>
        ) : (
          <label className="cursor-pointer text-sm text-text-hint hover:text-text-primary">
            Add cover image
            <input type="file" accept="image/*" className="hidden" data-testid="cover-input" onChange={(e) => takeCover(e.target.files)} />
          </label>
        )}
      </div>
      <div className="flex flex-col gap-1">
        <label className="cursor-pointer self-start text-sm text-accent-ink hover:underline">
          Attach images
          <input
            type="file"
            multiple
            accept="image/*,video/*,application/*"
            className="hidden"
            data-testid="post-files-input"
            onChange={(e) => {
              const picked = Array.from(e.target.files ?? []);
              e.target.value = '';
              setFiles((f) => [...f, ...picked]);
            }}
          />
        </label>
        {files.length > 0 && (
          <ul className="flex flex-wrap gap-2" data-testid="post-files">
            {files.map((f, i) => (
              <li key={`${f.name}-${i}`} className="flex items-center gap-1 rounded bg-bg-hover px-2 py-1 text-xs">
                {f.type.startsWith('image/') ? '🖼' : extensionOf(f.name)} {f.name}
                <button type="button" aria-label={`Remove ${f.name}`} onClick={() => setFiles((all) => all.filter((_, j) => j !== i))}>
                  ×
                </button>
              </li>
            ))}
          </ul>
        )}
      </div>
      {error && (
        <p role="alert" className="text-sm text-danger">
          {error}
        </p>
      )}
      <div className="flex justify-end gap-2">
        <Button variant="secondary" onClick={onCancel}>
          Cancel
        </Button>
        <Button type="submit" disabled={!ready}>
          {posting ? 'Posting...' : 'Post'}
        </Button>
      </div>
    </form>
  );
}
