// In-page side of the busy-channel soak (Chromium through the web bench, the
// program through its probe), on a channel, a direct conversation or a group.
// Before the client's scripts it sets up `window.__soak`: start() watches the
// open message list and the frames.
//
// A list may draw only the rows in view, so what it holds is not read from the
// document: the benchmark build of the client calls
// `window.__vantoriaListProbe(listId, messages)` with every new version of the
// open list's messages (drawn or not; a realm message's text is its `content`,
// a direct or group message's its `text`). For each message "<prefix> <n>":
//   held  — the first frame after a version of the list held it. "Every
//           message shown once" means: every message was held, and no version
//           of the list held one twice or out of order.
//   drawn — the first frame after its row entered the document (the frame
//           that paints it). While the list follows the bottom a new message's
//           row is drawn as it comes, so "post to drawn" is the delay a reader
//           at the bottom sees. Messages the list held without ever drawing
//           them (the catch-up after a reconnect pages them in above the view;
//           a long frame can jump past rows) have no drawn time: they are
//           counted apart, and their post-to-held delay is reported.
// result() reports both per message (in post order, -1 for never), the
// longest frame gap, and the main thread's busy time per message over the 500
// messages before 1,000, 5,000 and 10,000 held messages.
(() => {
  const state = {
    prefix: 'soak', content: '[data-testid="message-content"]', textAtEnd: false, held: new Map(), stamped: 0, drawn: new Map(), pendingHeld: [], pendingDrawn: [], doubles: 0, disorders: 0, versions: 0, drawnDoubles: 0, drawnDisorders: 0,
    maxGap: 0, lastFrame: 0, running: false, measureBusy: true, looping: false, busy: 0, idleTicks: 0, marks: {},
  };
  const now = () => performance.timeOrigin + performance.now();
  const numberOf = (text) => {
    const m = /^(\S+) (\d+)$/.exec((text ?? '').trim());
    return m && m[1] === state.prefix ? Number(m[2]) : null;
  };
  // a row whose text ends with the message's (its author and time come first): the number at its end
  const numberOfRow = (text) => {
    if (!state.textAtEnd) return numberOf(text);
    const t = (text ?? '').trim();
    const at = t.lastIndexOf(`${state.prefix} `);
    const rest = at < 0 ? '' : t.slice(at + state.prefix.length + 1);
    return /^\d+$/.test(rest) ? Number(rest) : null;
  };
  // a message's text: a realm message's `content`, a direct or group message's `text`
  const textOf = (m) => (typeof m?.content === 'string' ? m.content : typeof m?.text === 'string' ? m.text : '');
  // the list's messages are immutable records: each is read once
  const numbers = new WeakMap();
  const numberOfMessage = (m) => {
    let n = numbers.get(m);
    if (n === undefined) {
      n = numberOf(textOf(m));
      if (m && typeof m === 'object') numbers.set(m, n);
    }
    return n;
  };
  const frame = () => {
    if (!state.running) return;
    const t = now();
    if (state.lastFrame) state.maxGap = Math.max(state.maxGap, t - state.lastFrame);
    state.lastFrame = t;
    for (const n of state.pendingHeld) if (!state.held.get(n)) {
      state.held.set(n, t);
      state.stamped += 1;
    }
    state.pendingHeld = [];
    if (state.pendingDrawn.length) {
      // the rows in the document, top to bottom, must be distinct and in order whenever new ones came
      const shown = [...document.querySelectorAll(state.content)].map((el) => numberOfRow(el.textContent)).filter((n) => n !== null);
      if (new Set(shown).size < shown.length) state.drawnDoubles += 1;
      else if (shown.some((n, i) => i > 0 && n < shown[i - 1])) state.drawnDisorders += 1;
    }
    for (const n of state.pendingDrawn) if (!state.drawn.has(n)) state.drawn.set(n, t);
    state.pendingDrawn = [];
    // busy time per message over the 500 messages up to 1k, 5k and 10k; the
    // loop that measures it runs only then (it costs memory and time itself)
    const n = state.held.size;
    for (const k of [500, 1000, 4500, 5000, 9500, 10000]) if (n >= k && !state.marks[k]) state.marks[k] = { busy: state.busy, held: n };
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
  // A version of the list: new messages are noted for the next frame; a
  // message held twice, or out of order, in one version is counted.
  window.__vantoriaListProbe = (_channelId, messages) => {
    if (!state.running || !Array.isArray(messages)) return;
    state.versions += 1;
    let last = -Infinity;
    let disordered = false;
    for (const m of messages) {
      const n = numberOfMessage(m);
      if (n === null) continue;
      if (n <= last) disordered = true;
      last = Math.max(last, n);
      if (!state.held.has(n)) {
        state.held.set(n, 0);
        state.pendingHeld.push(n);
      }
    }
    if (!disordered) return;
    const ns = messages.map(numberOfMessage).filter((n) => n !== null);
    if (new Set(ns).size < ns.length) state.doubles += 1;
    else state.disorders += 1;
    // the first such version, around its first fault, for the report
    if (!state.firstFault) {
      const at = ns.findIndex((n, i) => i > 0 && n <= ns[i - 1]);
      state.firstFault = { version: state.versions, length: ns.length, at, around: ns.slice(Math.max(0, at - 4), at + 4) };
    }
  };
  const seeRows = (root) => {
    for (const el of root.querySelectorAll?.(state.content) ?? []) {
      const n = numberOfRow(el.textContent);
      if (n !== null) state.pendingDrawn.push(n);
    }
  };
  let observer = null;
  const delays = (postTimes, at) =>
    postTimes.map((posted, i) => {
      const t = at.get(i + 1);
      return t ? Math.round(t - posted) : -1;
    });
  window.__soak = {
    /**
     * Starts watching the open message list. `content`: the element of a row that holds the message's text (a
     * channel's by default: only the text); `textAtEnd`: that element holds more (author, time), the text last.
     */
    start(prefix = 'soak', measureBusy = true, content = state.content, textAtEnd = false) {
      state.prefix = prefix;
      state.content = content;
      state.textAtEnd = textAtEnd;
      state.running = true;
      observer = new MutationObserver((records) => {
        for (const r of records) for (const node of r.addedNodes) if (node.nodeType === 1) {
          if (node.matches?.(state.content)) seeRows(node.parentElement ?? node);
          else seeRows(node);
        }
      });
      observer.observe(document.body, { childList: true, subtree: true });
      requestAnimationFrame(frame);
      state.measureBusy = measureBusy;
    },
    /** Messages held so far (each counted once), as of the last frame. */
    heldCount: () => state.stamped,
    /** Messages whose row was drawn so far (each counted once), as of the last frame. */
    drawnCount: () => state.drawn.size,
    /** Rows in the document now (drawn ones only: the list draws the rows in view). */
    rowsNow: () => document.querySelectorAll('[data-testid="message-row"]').length,
    stop() {
      state.running = false;
      observer?.disconnect();
    },
    /**
     * The figures, given each post's time (ms since the epoch, index n-1 for
     * "<prefix> n"): per message its post-to-drawn and post-to-held delays
     * (ms, -1 for never), and the whole run's counts.
     */
    result(postTimes) {
      const held = delays(postTimes, state.held);
      const missing = [];
      held.forEach((d, i) => d < 0 && missing.push(i + 1));
      return {
        posted: postTimes.length,
        held: held.length - missing.length,
        drawn: state.drawn.size,
        // frames whose rows in the document held a message twice, or out of order
        drawnDoubles: state.drawnDoubles,
        drawnDisorders: state.drawnDisorders,
        missing: missing.slice(0, 20),
        missingCount: missing.length,
        versions: state.versions,
        doubles: state.doubles,
        disorders: state.disorders,
        firstFault: state.firstFault ?? null,
        maxGap: state.maxGap,
        busyPerMessage: Object.fromEntries([[1000, 500], [5000, 4500], [10000, 9500]].filter(([k, from]) => state.marks[k] && state.marks[from]).map(([k, from]) => [k, (state.marks[k].busy - state.marks[from].busy) / (state.marks[k].held - state.marks[from].held)])),
        rows: window.__soak.rowsNow(),
        drawnDelays: delays(postTimes, state.drawn),
        heldDelays: held,
      };
    },
  };
})();
