import { useState } from 'react';
import { Button, Checkbox, DialogActions, Modal } from '../ui';
import { TAG_ORDER, type ContentTag, type TagSet } from './attachmentRules';
import type { PendingAttachment } from './draftAttachments';

const LABELS: Record<ContentTag, string> = { gore: 'Gore', blood: 'Blood', lewd: 'Lewd', spoiler: 'Spoiler' };

export interface ContentCheckDialogProps {
  attachments: PendingAttachment[];
  onCancel: () => void;
  /** The tags per attachment, in the attachments' order. */
  onSend: (tags: TagSet[]) => void;
}

/** "NSFW Media Check": content tags per ready attachment before sending. */
export function ContentCheckDialog({ attachments, onCancel, onSend }: ContentCheckDialogProps) {
  const [index, setIndex] = useState(0);
  const [tags, setTags] = useState<TagSet[]>(() => attachments.map(() => ({})));
  const [all, setAll] = useState<TagSet>({});
  const current = attachments[index];

  const boxes = (value: TagSet, change: (tag: ContentTag, on: boolean) => void, group: string) => (
    <div className="flex gap-3" role="group" aria-label={group}>
      {TAG_ORDER.map((tag) => (
        <label key={tag} className="flex items-center gap-1">
          <Checkbox checked={!!value[tag]} onChange={(e) => change(tag, e.target.checked)} />
          {LABELS[tag]}
        </label>
      ))}
    </div>
  );

  return (
    <Modal open onClose={onCancel} title="NSFW Media Check">
      {attachments.length === 0 ? (
        <p>No media attachments to tag.</p>
      ) : (
        <div className="flex flex-col gap-3">
          <p>Do any media attachments contain NSFW content? Select subtags per attachment, or apply tags to all and send.</p>
          <div className="flex items-center gap-2">
            <Button variant="secondary" size="sm" aria-label="<" disabled={index === 0} onClick={() => setIndex(index - 1)}>
              {'<'}
            </Button>
            <div role="tablist" className="flex gap-1">
              {attachments.map((a, i) => (
                <button key={a.id} type="button" role="tab" aria-selected={i === index} className={i === index ? 'font-semibold underline' : ''} onClick={() => setIndex(i)}>
                  {`Attachment ${i + 1}`}
                </button>
              ))}
            </div>
            <Button variant="secondary" size="sm" aria-label=">" disabled={index >= attachments.length - 1} onClick={() => setIndex(index + 1)}>
              {'>'}
            </Button>
          </div>
          {current && (
            <div className="flex flex-col gap-2" role="tabpanel">
              <span className="truncate">{current.file.name}</span>
              {current.file.type.startsWith('video/') ? (
                <video src={current.previewUrl} className="max-h-40 rounded" muted />
              ) : (
                <img src={current.previewUrl} alt={current.file.name} className="max-h-40 self-start rounded" />
              )}
              {boxes(tags[index] ?? {}, (tag, on) => setTags(tags.map((t, i) => (i === index ? { ...t, [tag]: on } : t))), `Attachment ${index + 1}`)}
            </div>
          )}
          <fieldset className="rounded border border-border p-2">
            <legend>Apply to All Attachments</legend>
            {boxes(all, (tag, on) => setAll({ ...all, [tag]: on }), 'Apply to All Attachments')}
            <Button className="mt-2" size="sm" onClick={() => onSend(attachments.map(() => ({ ...all })))}>
              Apply All &amp; Send
            </Button>
          </fieldset>
        </div>
      )}
      <DialogActions>
        <Button variant="secondary" onClick={onCancel}>
          Cancel
        </Button>
        <Button variant="secondary" onClick={() => onSend(attachments.map(() => ({})))}>
          No NSFW, Send
        </Button>
        <Button onClick={() => onSend(tags)}>Send with Tags</Button>
      </DialogActions>
    </Modal>
  );
}
