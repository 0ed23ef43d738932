import { useEffect, useRef, useState } from 'react';
import type { LocalMessage } from './conversationSearch';
import { MessageSearchPanel } from './MessageSearchPanel';
import type { SearchResult } from './searchQuery';

// The conversation search over a fixture conversation, for the browser tests
// until the direct-chat screen holds the panel: `loaded` are the messages in
// memory, `older` the pages of older history, newest page first.

export interface ConversationSearchSampleData {
  loaded: LocalMessage[];
  older: LocalMessage[][];
  selfName: string;
  otherName: string;
}

declare global {
  interface Window {
    /** what the sample saw: the jumps asked for and the older pages loaded */
    __conversationSearch?: { jumps: string[]; olderCalls: number; closed: number };
  }
}

export function ConversationSearchSample({ data }: { data: ConversationSearchSampleData }) {
  const [messages, setMessages] = useState<LocalMessage[]>(data.loaded);
  const older = useRef<LocalMessage[][]>(data.older);
  const [hasOlder, setHasOlder] = useState(data.older.length > 0);
  const seen = useRef({ jumps: [] as string[], olderCalls: 0, closed: 0 });
  useEffect(() => {
    window.__conversationSearch = seen.current;
  }, []);
  const loadOlder = async () => {
    seen.current.olderCalls += 1;
    // one task later, as a stored page would come
    await new Promise((done) => setTimeout(done, 0));
    const page = older.current.shift();
    if (page) setMessages((m) => [...page, ...m]);
    setHasOlder(older.current.length > 0);
    return older.current.length > 0;
  };
  return (
    <div className="fixed inset-y-0 right-0 z-[10000] w-[420px]" data-testid="conversation-search-sample">
      <MessageSearchPanel
        conversation={{ messages, hasOlder, loadOlder, selfName: data.selfName, selfAvatar: null, otherName: data.otherName, otherAvatar: null }}
        timeFormat="12"
        onClose={() => (seen.current.closed += 1)}
        onJump={(r: SearchResult) => seen.current.jumps.push(r.messageId)}
      />
    </div>
  );
}
