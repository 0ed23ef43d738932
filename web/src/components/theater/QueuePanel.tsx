import { useRef, useState } from 'react';
import { createApi } from '../../api';
import { realmInView } from '../../realms/port';
import { formatBytes, formatClock, uploadPercent, useTheaterStore, type TheaterQueueItem } from '../../theater';
import { Button, Modal } from '../ui';

// The queue of the joined theater: adding links and files, votes, removal,
// the skip vote and the upload's progress.

export interface TheaterChannelSettings {
  openQueuing: boolean;
  skipVoting: boolean;
  queueVoting: boolean;
  reactions: boolean;
}

interface UploadProgress {
  fileName: string;
  phase: 'checking' | 'uploading' | 'processing';
  loaded: number;
  total: number;
  percent: number;
}

const PHASE_LABEL: Record<UploadProgress['phase'], string> = { checking: 'Checking file', uploading: 'Uploading', processing: 'Processing' };
const ACCEPT = '.mp4,.webm,.ogg,.ogv,.mov,.m4v,.mkv,.avi,video/*';
const CACHE_LINE: Partial<Record<TheaterQueueItem['cache_status'], string>> = { error: 'Failed to load', pending: 'Queued…', played: 'Played' };

interface ErrorReply {
  error?: unknown;
  code?: unknown;
  canBypass?: unknown;
  limitBytes?: unknown;
  limitMb?: unknown;
}

/** The over-limit dialog's numbers, when the reply allows a bypass. */
export function overLimitOf(reply: ErrorReply | undefined, bypassing: boolean): number | null {
  if (bypassing || !reply || reply.code !== 'THEATER_UPLOAD_TOO_LARGE' || reply.canBypass !== true) return null;
  const limit = typeof reply.limitBytes === 'number' ? reply.limitBytes : typeof reply.limitMb === 'number' ? reply.limitMb * 1024 * 1024 : NaN;
  return Number.isFinite(limit) && limit > 0 ? limit : null;
}

export function QueuePanel({ channelId, canManage, settings }: { channelId: string; canManage: boolean; settings: TheaterChannelSettings | null }) {
  const queue = useTheaterStore((s) => s.queue);
  const state = useTheaterStore((s) => s.state);
  const mySkipVote = useTheaterStore((s) => s.mySkipVote);
  const selfUserId = useTheaterStore((s) => s.selfUserId);
  const serverUrl = useTheaterStore((s) => s.theaterServerUrl);
  const store = useTheaterStore.getState;
  const [url, setUrl] = useState('');
  const [addError, setAddError] = useState<string | null>(null);
  const [progress, setProgress] = useState<UploadProgress | null>(null);
  const [uploadError, setUploadError] = useState<string | null>(null);
  const [overLimit, setOverLimit] = useState<{ file: File; limit: number } | null>(null);
  const fileInput = useRef<HTMLInputElement>(null);

  const current = state?.current_item_id ?? null;
  const visible = queue.filter((q) => q.cache_status !== 'played' && q.id !== current);
  const mayAdd = canManage || settings?.openQueuing === true;

  const add = async () => {
    const text = url.trim();
    if (!text) return;
    setAddError(null);
    try {
      await store().addToQueue(channelId, text);
      setUrl('');
    } catch (error) {
      setAddError(error instanceof Error && error.message ? error.message : 'Failed to add video');
    }
  };

  const upload = async (file: File, bypass: boolean) => {
    const http = createApi(serverUrl ?? realmInView());
    const base = `/api/theater/${encodeURIComponent(channelId)}/queue/upload`;
    setUploadError(null);
    setProgress({ fileName: file.name, phase: 'checking', loaded: 0, total: file.size, percent: 0 });
    try {
      await http.post(`${base}/check`, { fileName: file.name, fileSize: file.size, mime: file.type || 'application/octet-stream', bypassLimit: bypass });
      setProgress({ fileName: file.name, phase: 'uploading', loaded: 0, total: file.size, percent: 0 });
      const form = new FormData();
      form.append('video', file);
      form.append('title', file.name.replace(/\.[^.]*$/, ''));
      await http.post(base, form, {
        // the browser adds the boundary to this
        headers: { 'Content-Type': 'multipart/form-data', 'X-Vantoria-File-Size': String(file.size), ...(bypass ? { 'X-Vantoria-Bypass-Upload-Limit': 'true' } : {}) },
        onUploadProgress: (e) => {
          const total = e.total && e.total > 0 ? e.total : file.size;
          setProgress({ fileName: file.name, phase: 'uploading', loaded: e.loaded, total, percent: uploadPercent(e.loaded, e.total, file.size) });
        },
      });
      setProgress({ fileName: file.name, phase: 'processing', loaded: file.size, total: file.size, percent: 100 });
    } catch (error) {
      const reply = (error as { response?: { data?: ErrorReply } })?.response?.data;
      const limit = overLimitOf(reply, bypass);
      if (limit !== null) setOverLimit({ file, limit });
      else setUploadError(typeof reply?.error === 'string' && reply.error ? reply.error : error instanceof Error && error.message ? error.message : 'Upload failed');
    } finally {
      setProgress(null);
      if (fileInput.current) fileInput.current.value = '';
    }
  };

  return (
    <div className="flex min-h-0 flex-1 flex-col gap-2 overflow-y-auto p-3 text-sm" data-testid="theater-queue">
      <div className="flex items-center justify-between">
        <h3 className="font-semibold">Up Next</h3>
        <span className="text-text-hint">{visible.length}</span>
      </div>
      {mayAdd && (
        <>
          <form
            className="flex gap-1"
            onSubmit={(e) => {
              e.preventDefault();
              void add();
            }}
          >
            <input className="min-w-0 flex-1 rounded bg-bg-input px-2 py-1" placeholder="Paste video URL…" value={url} onChange={(e) => setUrl(e.currentTarget.value)} />
            <Button type="submit" disabled={url.trim() === ''}>
              Add
            </Button>
          </form>
          {addError && (
            <div className="text-xs text-red-400" role="alert">
              {addError}
            </div>
          )}
          <input
            ref={fileInput}
            type="file"
            accept={ACCEPT}
            hidden
            data-testid="theater-upload-input"
            onChange={(e) => {
              const file = e.currentTarget.files?.[0];
              if (file) void upload(file, false);
            }}
          />
          <Button variant="secondary" onClick={() => fileInput.current?.click()} disabled={progress !== null}>
            Upload file
          </Button>
          {progress && (
            <div className="rounded bg-bg-elevated p-2 text-xs" data-testid="theater-upload-progress">
              <div className="truncate">{progress.fileName}</div>
              <div>{PHASE_LABEL[progress.phase]}</div>
              <div className="my-1 h-1 rounded bg-white/20">
                <div className={`h-1 rounded bg-accent ${progress.phase === 'checking' ? 'w-1/3 animate-pulse' : ''}`} style={progress.phase === 'checking' ? undefined : { width: `${progress.percent}%` }} />
              </div>
              <div className="flex justify-between">
                <span>
                  {formatBytes(progress.loaded)} / {formatBytes(progress.total)}
                </span>
                <span>{progress.percent}%</span>
              </div>
            </div>
          )}
          {uploadError && (
            <div className="text-xs text-red-400" role="alert">
              {uploadError}
            </div>
          )}
        </>
      )}
      {settings?.skipVoting && current && (
        <Button variant="secondary" disabled={mySkipVote} onClick={() => void store().castSkipVote(channelId).catch(() => {})}>
          {mySkipVote ? 'Skip vote cast' : 'Vote to skip current video'}
        </Button>
      )}
      {visible.length === 0 ? (
        <div className="py-6 text-center text-text-hint">
          <div>Queue is empty</div>
          {mayAdd && <div className="text-xs">Add a video URL above</div>}
        </div>
      ) : (
        <ol className="flex flex-col gap-1">
          {visible.map((item, index) => (
            <QueueEntry
              key={item.id}
              item={item}
              position={index + 1}
              voting={settings?.queueVoting === true}
              removable={canManage || (selfUserId !== null && item.added_by === selfUserId)}
              onVote={() => void store().voteQueue(channelId, item.id, !item.myVote).catch(() => {})}
              onRemove={() => void store().removeFromQueue(channelId, item.id).catch(() => {})}
            />
          ))}
        </ol>
      )}
      <Modal open={overLimit !== null} onClose={() => setOverLimit(null)} title="Media File is over the limit">
        {overLimit && (
          <div className="flex flex-col gap-3 text-sm">
            <p>
              The Media File is {formatBytes(overLimit.file.size)} but the limit is {formatBytes(overLimit.limit)}.
            </p>
            <p>You have Ownership of this Realm you can choose an override option.</p>
            <div className="flex justify-end gap-2">
              <Button variant="secondary" onClick={() => setOverLimit(null)}>
                Cancel Upload
              </Button>
              <Button
                onClick={() => {
                  const file = overLimit.file;
                  setOverLimit(null);
                  void upload(file, true);
                }}
              >
                Bypass Upload Limit
              </Button>
            </div>
          </div>
        )}
      </Modal>
    </div>
  );
}

function QueueEntry(props: { item: TheaterQueueItem; position: number; voting: boolean; removable: boolean; onVote: () => void; onRemove: () => void }) {
  const { item } = props;
  return (
    <li className="flex items-center gap-2 rounded bg-bg-elevated p-2" data-testid="theater-queue-item">
      <span className="w-5 text-text-hint">{props.position}</span>
      {item.thumbnail_url ? <img src={item.thumbnail_url} alt="" className="h-9 w-16 rounded object-cover" /> : <span className="flex h-9 w-16 items-center justify-center rounded bg-black/30">🎬</span>}
      <div className="min-w-0 flex-1">
        <div className="truncate font-medium">{item.title}</div>
        <div className="text-xs text-text-hint">
          {item.duration_seconds ? `${formatClock(item.duration_seconds)} · ` : ''}by {item.added_by_username || 'Unknown'}
        </div>
        {item.cache_status === 'downloading' ? (
          <div className="flex items-center gap-1 text-xs">
            <div className="h-1 flex-1 rounded bg-white/20">
              <div className="h-1 rounded bg-accent" style={{ width: `${item.cache_progress}%` }} />
            </div>
            <span>{item.cache_progress}%</span>
          </div>
        ) : (
          CACHE_LINE[item.cache_status] && <div className="text-xs text-text-hint">{CACHE_LINE[item.cache_status]}</div>
        )}
      </div>
      {props.voting && (
        <button type="button" title="Upvote" className={item.myVote ? 'text-accent-ink' : 'text-text-hint'} onClick={props.onVote} aria-pressed={item.myVote}>
          ▲{item.votes > 0 ? ` ${item.votes}` : ''}
        </button>
      )}
      {props.removable && (
        <button type="button" title="Remove" className="text-text-hint hover:text-red-400" onClick={props.onRemove}>
          ✕
        </button>
      )}
    </li>
  );
}
