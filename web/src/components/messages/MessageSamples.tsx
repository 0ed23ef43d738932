import { isPlainObject } from '../../lib/storage';
import { MessageText, type MessageAttachmentRef } from './MessageText';
import { parseMessage } from '../../markup/parse';
import { MessageAttachments } from './MessageAttachments';

// Message bodies drawn from test data, for the browser tests of the test
// build (mounted through `window.__vantoriaTest`); the shipped client never loads it.

interface Sample {
  id: string;
  text: string;
  allowLinks: boolean;
  allowEmbeds: boolean;
  attachments: MessageAttachmentRef[];
  tags: unknown;
  voiceExpiresAt: number | null;
  realmBase: string | null;
}

function samplesOf(data: unknown): Sample[] {
  const list = isPlainObject(data) && Array.isArray(data.samples) ? data.samples : [];
  return list.filter(isPlainObject).map((s, i) => ({
    id: typeof s.id === 'string' ? s.id : String(i),
    text: typeof s.text === 'string' ? s.text : '',
    allowLinks: s.allowLinks !== false,
    allowEmbeds: s.allowEmbeds === true,
    attachments: Array.isArray(s.attachments) ? (s.attachments.filter(isPlainObject) as unknown as MessageAttachmentRef[]) : [],
    tags: s.tags,
    voiceExpiresAt: typeof s.voiceExpiresAt === 'number' ? s.voiceExpiresAt : null,
    realmBase: typeof s.realmBase === 'string' ? s.realmBase : null,
  }));
}

export default function MessageSamples({ data }: { data: unknown }) {
  return (
    <div className="fixed inset-0 z-[10000] overflow-auto bg-bg-chat p-4" data-testid="message-samples">
      {samplesOf(data).map((s) => {
        const parsed = parseMessage(s.text, { allowLinks: s.allowLinks, attachmentCount: s.attachments.length });
        return (
          <div key={s.id} id={`msg-${s.id}`} className="border-b border-border py-2" data-testid={`sample-${s.id}`}>
            <MessageText text={s.text} allowLinks={s.allowLinks} allowEmbeds={s.allowEmbeds} attachments={s.attachments} realmBase={s.realmBase} />
            <MessageAttachments
              attachments={s.attachments}
              tags={s.tags}
              realmBase={s.realmBase}
              placed={parsed.kind === 'markup' ? parsed.placed : []}
              voiceExpiresAt={s.voiceExpiresAt}
            />
          </div>
        );
      })}
    </div>
  );
}
