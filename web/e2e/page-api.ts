// Puts the shell's page bridge into a browser context: `window.__KEVRA__`
// (core.invoke and event.listen) defined before any page script, answered by
// a NativeStub in the test process, then the shell's real page API script,
// which builds `window.electron` on top of it, when the repository has one.
import { existsSync, readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import type { BrowserContext, Page } from '@playwright/test';
import type { Json, NativeAnswer, NativeCall, NativeStub } from './native-stub';

/**
 * The shell's page API script (the text the shell embeds), injected after the
 * bridge as the shell injects it; the first of these paths that exists.
 */
export const PAGE_API_SCRIPT =
  ['../../src/app/scripts/page_api.js']
    .map((p) => fileURLToPath(new URL(p, import.meta.url)))
    .find((p) => existsSync(p)) ?? null;

const BINDING = '__kevraNative';

/** The shell's page-side global, as the stub defines it. */
export interface KevraBridge {
  core: { invoke: (command: string, args?: unknown) => Promise<unknown> };
  event: { listen: (event: string, handler: (e: { event: string; id: number; payload: unknown }) => void) => Promise<() => void> };
}

declare global {
  interface Window {
    /** Every invoke of this document, in order. */
    __kevraCalls?: NativeCall[];
    /** Delivers a native event to this document's listeners (tests only). */
    __kevraEmit?: (event: string, payload: unknown) => void;
  }
}

/** Runs in the page before its scripts. Self-contained: Playwright sends its source text. */
function installBridge(binding: string): void {
  const w = window as unknown as Record<string, unknown>;
  const native = (command: string, args: unknown) =>
    (w[binding] as (c: string, a: unknown) => Promise<{ value?: unknown; events?: Array<{ event: string; payload: unknown }>; reject?: string }>)(
      command,
      args,
    );
  const calls: Array<{ command: string; args: unknown }> = [];
  const listeners = new Map<string, Set<(e: unknown) => void>>();
  let eventId = 0;

  const emit = (event: string, payload: unknown) => {
    for (const handler of [...(listeners.get(event) ?? [])]) {
      try {
        handler({ event, id: ++eventId, payload });
      } catch (e) {
        setTimeout(() => {
          throw e;
        });
      }
    }
  };

  // The shell carries the argument object as JSON: undefined members vanish,
  // and a call without arguments carries an empty object.
  const asJson = (args: unknown) => (args === undefined ? {} : JSON.parse(JSON.stringify(args) ?? 'null'));

  const invoke = async (command: string, args?: unknown) => {
    const sent = asJson(args);
    calls.push({ command, args: sent });
    const answer = await native(String(command), sent);
    for (const e of answer.events ?? []) emit(e.event, e.payload);
    if ('reject' in answer) throw answer.reject;
    return answer.value;
  };

  const listen = (event: string, handler: (e: unknown) => void) => {
    let set = listeners.get(event);
    if (!set) listeners.set(event, (set = new Set()));
    set.add(handler);
    return Promise.resolve(() => {
      set.delete(handler);
    });
  };

  w.__kevraCalls = calls;
  w.__kevraEmit = emit;
  w.__KEVRA__ = { core: { invoke }, event: { listen } };
}

/** Installs the bridge and the page API script into every page of `context`. */
export async function installPageApi(context: BrowserContext, native: NativeStub): Promise<void> {
  await context.exposeFunction(BINDING, (command: string, args: Json): NativeAnswer => native.invoke(command, args));
  await context.addInitScript(installBridge, BINDING);
  if (PAGE_API_SCRIPT) await context.addInitScript({ content: readFileSync(PAGE_API_SCRIPT, 'utf8') });
}

/** Sends a native event to the page, as the shell's event emission does. */
export async function emitNativeEvent(page: Page, event: string, payload: Json): Promise<void> {
  const arg: [string, unknown] = [event, payload];
  await page.evaluate(([e, p]) => window.__kevraEmit?.(e, p), arg);
}
