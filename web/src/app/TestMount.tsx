import { lazy, Suspense } from 'react';
import { create } from 'zustand';

type TestView = 'messages' | 'webhook-manager' | 'conversation-search';

declare global {
  interface ImportMetaEnv {
    /** "1" in the browser tests' build: the page then offers `window.__vantoriaTest`. */
    readonly VITE_VANTORIA_TEST_HOOKS?: string;
  }
  interface Window {
    __vantoriaTest?: {
      mount: (view: TestView | null, data?: unknown) => void;
      /** The direct-message key code, for tests that run it before the direct chats exist. */
      dmKeys: () => Promise<typeof import('../dmkeys/conversationKeys')>;
    };
  }
}

/** True only in the browser tests' build; shipped builds drop everything behind it. */
export const TEST_HOOKS = import.meta.env.VITE_VANTORIA_TEST_HOOKS === '1';

// only the test build has this chunk
const MessageSamples = import.meta.env.VITE_VANTORIA_TEST_HOOKS === '1' ? lazy(() => import('../components/messages/MessageSamples')) : null;

// the channel and category editors will host the webhook manager; until then the tests mount it here
const WebhookManager = import.meta.env.VITE_VANTORIA_TEST_HOOKS === '1' ? lazy(() => import('../components/admin/lazy').then((m) => ({ default: m.WebhookManager }))) : null;

// the direct-chat screen will hold the conversation search; until then the tests mount it here
const ConversationSearchSample =
  import.meta.env.VITE_VANTORIA_TEST_HOOKS === '1' ? lazy(() => import('../components/search/lazy').then((m) => ({ default: m.ConversationSearchSample }))) : null;

const useTestMountStore = create<{ view: TestView | null; data: unknown }>()(() => ({ view: null, data: null }));

/** `features` wires a session's features, which the mounted views expect in place (as in the main layout). */
export function installTestHooks(features: () => Promise<unknown>): void {
  window.__vantoriaTest = {
    mount: (view, data = null) => {
      void features().then(() => useTestMountStore.setState({ view, data }));
    },
    dmKeys: () => import('../dmkeys/conversationKeys'),
  };
}

/** Views the tests reach before the screens that hold them exist (message samples, the webhook manager). */
export function TestMount() {
  const view = useTestMountStore((s) => s.view);
  const data = useTestMountStore((s) => s.data);
  if (view === 'messages' && MessageSamples) {
    return (
      <Suspense fallback={null}>
        <MessageSamples data={data} />
      </Suspense>
    );
  }
  if (view === 'webhook-manager' && WebhookManager) {
    const props = data as { scopeType: 'channel' | 'category'; scopeId: string; title: string; description: string };
    return (
      <Suspense fallback={null}>
        <div className="fixed inset-4 z-[10000] overflow-y-auto rounded-lg bg-bg-elevated p-4 shadow-xl">
          <WebhookManager {...props} />
        </div>
      </Suspense>
    );
  }
  if (view === 'conversation-search' && ConversationSearchSample) {
    return (
      <Suspense fallback={null}>
        <ConversationSearchSample data={data as import('../components/search/lazy').ConversationSearchSampleData} />
      </Suspense>
    );
  }
  return null;
}
