import { CONVERSATION_TAGS } from './conversationFiles';
import { Checkbox } from '../ui';

// The files staged in a conversation's composer, their content tags, and the
// choice offered when more were picked than one message takes.

export interface ConversationFilesProps {
  staged: readonly File[];
  tags: readonly string[];
  overflow: readonly File[] | null;
  onRemove: (index: number) => void;
  onTags: (tags: string[]) => void;
  onDropRest: () => void;
  onKeepRest: () => void;
}

export function ConversationFiles({ staged, tags, overflow, onRemove, onTags, onDropRest, onKeepRest }: ConversationFilesProps) {
  return (
    <>
      {staged.length > 0 && (
        <div className="mb-1 flex flex-col gap-1 rounded bg-bg-sidebar p-2 text-xs" data-testid="staged-files">
          <ul className="flex flex-wrap gap-1">
            {staged.map((file, i) => (
              <li key={`${file.name}-${i}`} className="flex items-center gap-1 rounded bg-bg-deepest px-2 py-0.5" data-testid="staged-file">
                <span className="max-w-40 truncate">{file.name}</span>
                <button type="button" aria-label={`Remove ${file.name}`} onClick={() => onRemove(i)}>
                  ×
                </button>
              </li>
            ))}
          </ul>
          <div className="flex items-center gap-2">
            <span>NSFW tags (all):</span>
            {CONVERSATION_TAGS.map((tag) => (
              <label key={tag} className="flex items-center gap-1">
                <Checkbox checked={tags.includes(tag)} onChange={(e) => onTags(e.target.checked ? [...tags, tag] : tags.filter((t) => t !== tag))} />
                {tag}
              </label>
            ))}
          </div>
        </div>
      )}
      {overflow && (
        <div role="dialog" aria-label="Too many files selected" className="mb-1 rounded border border-border bg-bg-elevated p-2 text-sm" data-testid="too-many-files">
          <p className="font-semibold">Too many files selected</p>
          <p className="text-xs text-text-hint">{overflow.length} more than one message takes were picked.</p>
          <div className="mt-1 flex gap-2">
            <button type="button" className="rounded bg-bg-deepest px-2 py-0.5" onClick={onDropRest}>
              Drop remaining
            </button>
            <button type="button" className="rounded bg-accent-fill px-2 py-0.5 text-white" onClick={onKeepRest}>
              OK, send in batches
            </button>
          </div>
        </div>
      )}
    </>
  );
}
