// The busy-channel soak's report, the same for Chromium (web/bench/soak.bench.mjs)
// and the program (scripts/bench.mjs): from what the page measured
// (probes/soak-page.js result()), each post's time, the realm's down window,
// the connections after the first and the memory figures.

/** The p-th percentile (nearest rank); NaN for none. */
export const pct = (xs, p) => {
  if (!xs.length) return NaN;
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.ceil((p / 100) * s.length) - 1)];
};

/**
 * The report's lines and whether the run failed (a message never held, or a
 * version of the list holding one twice or out of order).
 * `down`: {from, to} (ms since the epoch) from the restart until the socket was
 * back; the messages posted meanwhile come with the catch-up and are reported apart
 * (null: no restart). `where`: what was soaked ("channel" unless told); `joins`: null
 * when the connections were not counted.
 * `memory`: {idle, atEnd, left} summed PSS in MB, `parts` (name → MB) and `heap` (MB) when known.
 */
export function soakReport({ engine, count, rate, r, times, down, joins, memory, where = null }) {
  const whileDown = (i) => down && times[i] >= down.from && times[i] <= down.to;
  const live = [];
  const liveUndrawn = [];
  const catchUp = [];
  let catchUpDrawn = 0;
  r.heldDelays.forEach((held, i) => {
    if (held < 0) return;
    const drawn = r.drawnDelays[i];
    if (whileDown(i)) {
      catchUp.push(held);
      if (drawn >= 0) catchUpDrawn += 1;
    } else if (drawn >= 0) live.push(drawn);
    else {
      // held but never drawn: as late as can be in the percentiles
      live.push(Infinity);
      liveUndrawn.push(held);
    }
  });
  const ms = (x) => (Number.isFinite(x) ? `${x.toFixed(0)} ms` : x === Infinity ? 'never' : '-');
  const over = (ok) => (ok ? '' : '  OVER BUDGET');
  const { idle, atEnd, left } = memory;
  const lines = [
    where === null
      ? `soak in ${engine}: ${count} messages at ${rate}/s, realm restarted at ${count / 2} (down ${down ? ((down.to - down.from) / 1000).toFixed(1) : '-'} s until the socket was back)`
      : `soak of a ${where} in ${engine}: ${count} messages at ${rate}/s${down ? `, restarted (down ${((down.to - down.from) / 1000).toFixed(1)} s)` : ''}`,
    `  held by the list ${r.held} of ${r.posted}, ${r.missingCount} missing${r.missingCount ? ` (first: ${r.missing.join(', ')})` : ''}; versions of the list ${r.versions}, with a message twice ${r.doubles}, out of order ${r.disorders}${r.firstFault ? ` (the first in version ${r.firstFault.version} of ${r.firstFault.length}, at ${r.firstFault.at}: ${r.firstFault.around.join(' ')})` : ''}; rows drawn now ${r.rows}`,
    `  posted while ${down ? 'connected' : 'open'} (${live.length}): post to drawn p50 ${ms(pct(live, 50))}, p99 ${ms(pct(live, 99))} (budget 100 / 500 ms; a message never drawn counts as infinitely late)${over(pct(live, 50) <= 100 && pct(live, 99) <= 500)}; held but never drawn ${liveUndrawn.length}${liveUndrawn.length ? ` (post to held p99 ${ms(pct(liveUndrawn, 99))})` : ''}`,
    ...(down ? [`  posted while down (${catchUp.length}, with the catch-up): post to held p50 ${ms(pct(catchUp, 50))}, p99 ${ms(pct(catchUp, 99))}; drawn ${catchUpDrawn}`] : []),
    `  longest frame gap ${ms(r.maxGap)} (budget 200 ms)${over(r.maxGap <= 200)}`,
    ...(joins === null ? [] : [`  connections after the first: ${joins} (budget 1, the restart)${over(joins <= 1)}`]),
    `  main thread busy per message: ${Object.entries(r.busyPerMessage).map(([k, v]) => `${k / 1000}k ${v.toFixed(2)} ms`).join(', ')}`,
    `  summed PSS: idle ${idle.toFixed(0)} MB, at the end ${atEnd.toFixed(0)} MB (+${(atEnd - idle).toFixed(0)}, budget 150)${over(atEnd - idle <= 150)}, 30 s after leaving ${left.toFixed(0)} MB (+${(left - idle).toFixed(0)}, budget 50)${over(left - idle <= 50)}` +
      (memory.parts ? ` (${Object.entries(memory.parts).map(([n, mb]) => `${n} ${mb.toFixed(0)}`).join(', ')})` : '') +
      (memory.heap !== undefined ? `; JS heap after a collection ${memory.heap.toFixed(1)} MB` : ''),
  ];
  return { lines, failed: r.missingCount > 0 || r.doubles > 0 || r.disorders > 0 };
}

/** Prints the functions that took the most self time in a CPU profile (`Profiler.stop`'s profile), in ms. */
export function printSelfTime(profile, title, most = 25) {
  const self = new Map();
  const dt = profile.timeDeltas ?? [];
  const byId = new Map(profile.nodes.map((n) => [n.id, n]));
  (profile.samples ?? []).forEach((id, i) => {
    const n = byId.get(id);
    const key = `${n.callFrame.functionName || '(anonymous)'} ${n.callFrame.url.split('/').pop()}:${n.callFrame.lineNumber}`;
    self.set(key, (self.get(key) ?? 0) + (dt[i] ?? 0) / 1000);
  });
  console.log(`${title}:`);
  for (const [k, v] of [...self].sort((a, b) => b[1] - a[1]).slice(0, most)) console.log(`  ${v.toFixed(0).padStart(7)} ${k}`);
}
