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

/** The browser's own memory accounting: per process, the size of each allocator (MB; "v8/.../heap/<space>" too). */
export async function memoryDump(browser) {
  const cdp = await browser.newBrowserCDPSession();
  const events = [];
  cdp.on('Tracing.dataCollected', ({ value }) => events.push(...value));
  await cdp.send('Tracing.start', { transferMode: 'ReportEvents', traceConfig: { includedCategories: ['disabled-by-default-memory-infra'], memoryDumpConfig: { triggers: [] } } });
  await cdp.send('Tracing.requestMemoryDump', { deterministic: false, levelOfDetail: 'detailed' });
  const done = new Promise((resolve) => cdp.once('Tracing.tracingComplete', resolve));
  await cdp.send('Tracing.end');
  await done;
  await cdp.detach();
  const names = new Map(events.filter((e) => e.ph === 'M' && e.name === 'process_name').map((e) => [e.pid, e.args?.name ?? String(e.pid)]));
  const out = {};
  for (const e of events) {
    const allocators = e.ph === 'v' ? e.args?.dumps?.allocators : null;
    if (!allocators) continue;
    const proc = `${names.get(e.pid) ?? 'process'} ${e.pid}`;
    for (const [name, d] of Object.entries(allocators)) {
      if (name.includes('/') && !/^v8\/[^/]+\/heap\/[^/]+$/.test(name) && !/^(blink_gc|partition_alloc\/partitions)\/[^/]+$/.test(name)) continue;
      const size = parseInt(d.attrs?.size?.value ?? '0', 16) / 1048576;
      if (size < 0.5) continue;
      out[proc] ??= {};
      out[proc][name] = Number(((out[proc][name] ?? 0) + size).toFixed(1));
    }
  }
  return out;
}
