import { useLayoutEffect } from 'react';

// Benchmark builds only (VITE_VANTORIA_BENCH_PROBE=1): a page script set up
// before the client's (window.__vantoriaListProbe) is told the open list's
// messages (a channel's, a direct conversation's or a group's) every time the
// list takes a new version of them, drawn or not. A list may draw only the rows
// in view, so what it holds cannot be read from the document. Other builds drop
// all of this.

declare global {
  interface ImportMetaEnv {
    /** "1" in the benchmark build of the program and the Chromium soak. */
    readonly VITE_VANTORIA_BENCH_PROBE?: string;
  }
  interface Window {
    /**
     * Called with the list's channel, conversation or group and its messages (the records of their source), oldest
     * first, as the list holds them; it must not change them.
     */
    __vantoriaListProbe?: (listId: string, messages: readonly object[]) => void;
  }
}

function useReportedList(listId: string, messages: readonly object[]): void {
  useLayoutEffect(() => {
    const probe = window.__vantoriaListProbe;
    if (typeof probe !== 'function') return;
    try {
      probe(listId, messages);
    } catch {
      // a probe's fault never breaks the list
    }
  }, [listId, messages]);
}

/** Tells a benchmark's probe what the list holds (nothing in other builds). */
export const useListProbe: (listId: string, messages: readonly object[]) => void =
  import.meta.env.VITE_VANTORIA_BENCH_PROBE === '1' ? useReportedList : () => {};
