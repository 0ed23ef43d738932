// Times a page's start, all in wall-clock milliseconds, posted in one message at
// the end so the probe crosses to the program only once:
//   document start  this script runs there (before the page's own scripts)
//   scripts done    DOMContentLoaded (the page's module scripts have run)
//   first render    the client's "vantoria:first-render" mark (its first commit);
//                   a page without module scripts renders with its parse
//   first paint     the second animation frame after the first render
// Marks the client sets ("vantoria:*") and the engine's first contentful paint
// follow as name=time pairs. With BENCH_SNAPSHOT set, the page's markup at first
// paint (scripts taken out) follows, URI-encoded, for the static floor.
(() => {
  const docStart = Date.now();
  const at = (entry) => Math.round(performance.timeOrigin + entry.startTime);
  const RENDER = 'vantoria:first-render';
  let scriptsDone = 0;
  const snapshot = () => {
    const copy = document.documentElement.cloneNode(true);
    for (const el of copy.querySelectorAll('script, link[rel="modulepreload"]')) el.remove();
    return encodeURIComponent(`<!doctype html>\n${copy.outerHTML}`);
  };
  const paint = (rendered) =>
    requestAnimationFrame(() =>
      requestAnimationFrame(() => {
        const painted = Date.now();
        const extra = performance
          .getEntriesByType('mark')
          .filter((e) => e.name.startsWith('vantoria:'))
          .map((e) => `${e.name}=${at(e)}`);
        for (const e of performance.getEntriesByType('paint')) extra.push(`${e.name}=${at(e)}`);
        let line = `first-paint ${docStart} ${scriptsDone} ${rendered} ${painted} ${extra.join(',') || '-'}`;
        if (globalThis.BENCH_SNAPSHOT) line += ` ${snapshot()}`;
        window.webkit.messageHandlers.kevraBench.postMessage(line);
      }),
    );
  addEventListener('DOMContentLoaded', () => {
    scriptsDone = Date.now();
    if (!document.querySelector('script[type="module"]')) return paint(scriptsDone);
    const seen = performance.getEntriesByName(RENDER)[0];
    if (seen) return paint(at(seen));
    const observer = new PerformanceObserver((list) => {
      const mark = list.getEntriesByName(RENDER)[0];
      if (!mark) return;
      observer.disconnect();
      paint(at(mark));
    });
    observer.observe({ entryTypes: ['mark'] });
  });
})();
