import { useLayoutEffect } from 'react';
import type { RealmMessage } from '../../messages/model';

// Benchmark builds only (VITE_VANTORIA_BENCH_PROBE=1): a page script set up
// before the client's (window.__vantoriaListProbe) is told the open channel's
// messages every time the list takes a new version of them, drawn or not. The
// list draws only the rows in view, so what it holds cannot be read from the
// document. Other builds drop all of this.

declare global {
  interface ImportMetaEnv {
    /** "1" in the benchmark build of the program and the Chromium soak. */
    readonly VITE_VANTORIA_BENCH_PROBE?: string;
  }
  interface Window {
    /** Called with the channel and its messages, oldest first, as the list holds them; it must not change them. */
    __vantoriaListProbe?: (channelId: string, messages: readonly RealmMessage[]) => void;
  }
}

function useReportedList(channelId: string, messages: readonly RealmMessage[]): void {
  useLayoutEffect(() => {
    const probe = window.__vantoriaListProbe;
    if (typeof probe !== 'function') return;
    try {
      probe(channelId, messages);
    } catch {
      // a probe's fault never breaks the list
    }
  }, [channelId, messages]);
}

/** Tells a benchmark's probe what the list holds (nothing in other builds). */
export const useListProbe: (channelId: string, messages: readonly RealmMessage[]) => void =
  import.meta.env.VITE_VANTORIA_BENCH_PROBE === '1' ? useReportedList : () => {};
