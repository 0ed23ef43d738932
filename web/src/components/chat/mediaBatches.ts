import { attachmentKind, attachmentsOf } from '../messages';
import type { RealmMessage } from '../../messages/model';

// Media batches: a run of one author's media-only messages sent close
// together is drawn as one strip.

/** Seconds after a batch's first message within which a message may join it. */
export const BATCH_WINDOW_S = 10;

/**
 * A message with an attachment, no text, not a system message and not
 * pending. Its attachments must all be images or videos: a strip draws only
 * those, so a voice message or a document in a batch would not be shown at all.
 */
export function isMediaOnly(m: RealmMessage): boolean {
  if (m.message_type === 'system' || m.status !== undefined || (m.content ?? '').trim() !== '') return false;
  const attachments = attachmentsOf(m);
  return attachments.length > 0 && attachments.every((a) => ['image', 'video'].includes(attachmentKind(a)));
}

function joins(first: RealmMessage, m: RealmMessage): boolean {
  return isMediaOnly(m) && String(m.user_id) === String(first.user_id) && m.channel_id === first.channel_id && m.created_at - first.created_at >= 0 && m.created_at - first.created_at <= BATCH_WINDOW_S;
}

/** One entry per drawn row: a single message (with its index) or a batch of two or more. */
export type ListEntry = { kind: 'single'; message: RealmMessage; index: number } | { kind: 'batch'; messages: RealmMessage[]; index: number };

/** Groups the list (oldest first) into single rows and media batches. */
export function groupMediaBatches(messages: readonly RealmMessage[]): ListEntry[] {
  const out: ListEntry[] = [];
  for (let i = 0; i < messages.length; ) {
    const first = messages[i];
    let end = i + 1;
    if (isMediaOnly(first)) while (end < messages.length && joins(first, messages[end])) end += 1;
    out.push(end - i >= 2 ? { kind: 'batch', messages: messages.slice(i, end), index: i } : { kind: 'single', message: first, index: i });
    i = end;
  }
  return out;
}
