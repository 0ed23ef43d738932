// The summed memory of the browser a benchmark started (its Chromium processes below this one), from /proc.
import { readFileSync, readdirSync } from 'node:fs';

function descendants(pid) {
  const parent = new Map();
  for (const d of readdirSync('/proc').filter((x) => /^\d+$/.test(x))) {
    try {
      const stat = readFileSync(`/proc/${d}/stat`, 'utf8');
      parent.set(Number(d), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {}
  }
  const out = [pid];
  for (let i = 0; i < out.length; i++) for (const [c, p] of parent) if (p === out[i]) out.push(c);
  return out;
}

/**
 * Summed PSS of the browser's processes (this process's descendants that are Chromium's), MB; `byType` gets
 * each kind's share (browser, renderer, gpu-process, utility...).
 */
export function pssMb(pid, byType = null) {
  let kb = 0;
  for (const p of descendants(pid)) {
    try {
      if (!/chrom/i.test(readFileSync(`/proc/${p}/comm`, 'utf8'))) continue;
      const own = Number(/^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${p}/smaps_rollup`, 'utf8'))?.[1] ?? 0);
      kb += own;
      if (byType) {
        const type = /--type=(\S+)/.exec(readFileSync(`/proc/${p}/cmdline`, 'utf8').replaceAll('\0', ' '))?.[1] ?? 'browser';
        byType[type] = (byType[type] ?? 0) + own / 1024;
      }
    } catch {}
  }
  return kb / 1024;
}
