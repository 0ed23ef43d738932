// In-page side of the busy-channel soak (Chromium through the web bench, the
// program through its probe). Before the client's scripts it sets up
// `window.__soak`: start() watches the message list and the frames; every row
// whose text is "<prefix> <n>" is stamped when first drawn (the frame after it
// entered the document); result(postTimes) reports what was drawn, how late,
// the longest frame gap, and the main thread's busy time per message around
// 1,000, 5,000 and 10,000 received messages.
(() => {
  const state = { prefix: 'soak', drawn: new Map(), pending: [], doubles: 0, maxGap: 0, lastFrame: 0, running: false, measureBusy: true, looping: false, busy: 0, idleTicks: 0, marks: {} };
  const now = () => performance.timeOrigin + performance.now();
  const numberOf = (text) => {
    const m = /^(\S+) (\d+)$/.exec((text ?? '').trim());
    return m && m[1] === state.prefix ? Number(m[2]) : null;
  };
  const frame = () => {
    if (!state.running) return;
    const t = now();
    if (state.lastFrame) state.maxGap = Math.max(state.maxGap, t - state.lastFrame);
    state.lastFrame = t;
    for (const n of state.pending) if (!state.drawn.has(n)) state.drawn.set(n, t);
    state.pending = [];
    // busy time per message over the 500 messages up to 1k, 5k and 10k; the
    // loop that measures it runs only then (it costs memory and time itself)
    for (const k of [500, 1000, 4500, 5000, 9500, 10000]) if (state.drawn.size >= k && !state.marks[k]) state.marks[k] = { busy: state.busy, drawn: state.drawn.size };
    const n = state.drawn.size;
    const measuring = state.measureBusy && [1000, 5000, 10000].some((k) => n >= k - 500 && n < k);
    if (measuring && !state.looping) {
      state.looping = true;
      lastTick = 0;
      channel.port2.postMessage(0);
    } else if (!measuring) state.looping = false;
    requestAnimationFrame(frame);
  };
  // Busy time: a zero-delay message loop runs whenever the thread is free; a
  // gap between two of its turns is time the thread spent on other work.
  const channel = new MessageChannel();
  let lastTick = 0;
  channel.port1.onmessage = () => {
    if (!state.running || !state.looping) return;
    const t = performance.now();
    if (lastTick && t - lastTick > 1) state.busy += t - lastTick;
    lastTick = t;
    state.idleTicks += 1;
    channel.port2.postMessage(0);
  };
  const seeRows = (root) => {
    for (const el of root.querySelectorAll?.('[data-testid="message-content"]') ?? []) {
      const n = numberOf(el.textContent);
      if (n !== null) state.pending.push(n);
    }
  };
  let observer = null;
  window.__soak = {
    /** Starts watching the open message list. */
    start(prefix = 'soak', measureBusy = true) {
      state.prefix = prefix;
      state.running = true;
      observer = new MutationObserver((records) => {
        for (const r of records) for (const node of r.addedNodes) if (node.nodeType === 1) {
          if (node.matches?.('[data-testid="message-content"]')) seeRows(node.parentElement ?? node);
          else seeRows(node);
        }
      });
      observer.observe(document.body, { childList: true, subtree: true });
      requestAnimationFrame(frame);
      state.measureBusy = measureBusy;
    },
    /** Rows of the list now, in order, and whether any soak message shows twice. */
    rowsNow() {
      const ns = [...document.querySelectorAll('[data-testid="message-content"]')].map((el) => numberOf(el.textContent)).filter((n) => n !== null);
      return { rows: document.querySelectorAll('[data-testid="message-row"]').length, doubles: ns.length - new Set(ns).size, ordered: ns.every((n, i) => i === 0 || n > ns[i - 1]) };
    },
    drawnCount: () => state.drawn.size,
    stop() {
      state.running = false;
      observer?.disconnect();
    },
    /** Post-to-drawn delay of each message (ms, in post order; -1 when never drawn). */
    delays(postTimes) {
      return postTimes.map((posted, i) => {
        const at = state.drawn.get(i + 1);
        return at === undefined ? -1 : Math.round(at - posted);
      });
    },
    /** The figures, given each post's time (ms since the epoch, index n-1 for "<prefix> n"). */
    result(postTimes, downFrom = 0, downTo = 0) {
      const delays = [];
      const live = [];
      const missing = [];
      postTimes.forEach((posted, i) => {
        const at = state.drawn.get(i + 1);
        if (at === undefined) return missing.push(i + 1);
        delays.push(at - posted);
        if (posted < downFrom || posted > downTo) live.push(at - posted);
      });
      const pct = (xs, p) => {
        if (!xs.length) return null;
        const s = [...xs].sort((a, b) => a - b);
        return s[Math.min(s.length - 1, Math.ceil((p / 100) * s.length) - 1)];
      };
      return {
        posted: postTimes.length,
        drawn: state.drawn.size,
        missing: missing.slice(0, 20),
        missingCount: missing.length,
        p50: pct(delays, 50),
        p99: pct(delays, 99),
        liveP50: pct(live, 50),
        liveP99: pct(live, 99),
        maxGap: state.maxGap,
        busyPerMessage: Object.fromEntries([[1000, 500], [5000, 4500], [10000, 9500]].filter(([k, from]) => state.marks[k] && state.marks[from]).map(([k, from]) => [k, (state.marks[k].busy - state.marks[from].busy) / (state.marks[k].drawn - state.marks[from].drawn)])),
        ...window.__soak.rowsNow(),
      };
    },
  };
})();
