import { readItem, writeItem } from '../../lib/storage';

// The process identifier's list: games the detector did not recognise, kept
// on this device and exported for the game library.

export const PROCESS_LIST_KEY = 'vantoria:process-identifier';
export const PROCESS_EXPORT_FILE = 'vantoria-game-processes.json';

export interface ProcessEntry {
  processName: string;
  title: string;
  steamAppId: number | null;
}

/** The leading decimal digits of the field as a number ("440abc" → 440), else null. */
export function parseAppId(text: string): number | null {
  const digits = /^\s*(\d+)/.exec(text)?.[1];
  if (!digits) return null;
  const n = Number.parseInt(digits, 10);
  return Number.isSafeInteger(n) ? n : null;
}

/** The list with the entry added; an entry with the same process name in any letter case is replaced. */
export function addProcess(list: readonly ProcessEntry[], processName: string, title: string, appIdText: string): ProcessEntry[] {
  const name = processName.trim();
  const entry: ProcessEntry = { processName: name, title: title.trim(), steamAppId: parseAppId(appIdText) };
  return [...list.filter((e) => e.processName.toLowerCase() !== name.toLowerCase()), entry];
}

export const removeProcess = (list: readonly ProcessEntry[], processName: string): ProcessEntry[] => list.filter((e) => e.processName !== processName);

/** The export for the game library: each entry as {title, processNames, steamAppId}, indented by two spaces. */
export const exportProcesses = (list: readonly ProcessEntry[]): string =>
  JSON.stringify(
    list.map((e) => ({ title: e.title, processNames: [e.processName], steamAppId: e.steamAppId })),
    null,
    2,
  );

export function readProcessList(): ProcessEntry[] {
  try {
    const v = JSON.parse(readItem(PROCESS_LIST_KEY) ?? '[]') as unknown;
    if (!Array.isArray(v)) return [];
    return v.flatMap((e): ProcessEntry[] => {
      if (typeof e !== 'object' || e === null) return [];
      const r = e as Record<string, unknown>;
      if (typeof r.processName !== 'string' || typeof r.title !== 'string') return [];
      return [{ processName: r.processName, title: r.title, steamAppId: Number.isSafeInteger(r.steamAppId) ? (r.steamAppId as number) : null }];
    });
  } catch {
    return [];
  }
}

export const writeProcessList = (list: readonly ProcessEntry[]): void => void writeItem(PROCESS_LIST_KEY, JSON.stringify(list));
