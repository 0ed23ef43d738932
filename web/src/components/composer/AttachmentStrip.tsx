import type { PendingAttachment } from './draftAttachments';
import { placementTag } from './attachmentRules';

export interface AttachmentStripProps {
  attachments: PendingAttachment[];
  onRetry: (id: string) => void;
  onRemove: (id: string) => void;
  onInsertTag: (tag: string) => void;
}

/** The pending attachments above the field: preview, name, progress or state, and their actions. */
export function AttachmentStrip({ attachments, onRetry, onRemove, onInsertTag }: AttachmentStripProps) {
  if (attachments.length === 0) return null;
  return (
    <ul className="mb-2 flex gap-2 overflow-x-auto" data-testid="attachment-strip">
      {attachments.map((a, i) => {
        const tag = placementTag(i);
        return (
          <li key={a.id} className="group relative w-32 shrink-0 rounded bg-bg-sidebar p-1 text-xs" data-testid="pending-attachment" data-status={a.status}>
            {a.file.type.startsWith('video/') ? (
              <video src={a.previewUrl} className="h-20 w-full rounded object-cover" muted />
            ) : (
              <img src={a.previewUrl} alt={a.file.name} className="h-20 w-full rounded object-cover" />
            )}
            <div className="mt-1 flex items-center gap-1">
              <span className="flex-1 truncate" title={a.file.name}>
                {a.file.name}
              </span>
              {a.status === 'ready' && <span aria-label="Uploaded">✓</span>}
              {a.status === 'error' && (
                <span className="text-danger" title={a.error}>
                  !
                </span>
              )}
            </div>
            {a.status === 'uploading' && (
              <div role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={a.progress} className="mt-1 h-1 rounded bg-bg-input">
                <div className="h-1 rounded bg-accent" style={{ width: `${a.progress}%` }} />
              </div>
            )}
            <div className="absolute right-1 top-1 hidden gap-1 group-focus-within:flex group-hover:flex">
              {a.status === 'error' && (
                <button type="button" className="rounded bg-bg-chat px-1" onClick={() => onRetry(a.id)}>
                  Retry
                </button>
              )}
              <button type="button" className="rounded bg-bg-chat px-1" onClick={() => onRemove(a.id)}>
                Remove
              </button>
            </div>
            <button type="button" className="mt-1 rounded bg-bg-chat px-1 font-mono" title={`Click to insert ${tag} at cursor`} onClick={() => onInsertTag(tag)}>
              {tag}
            </button>
          </li>
        );
      })}
    </ul>
  );
}
