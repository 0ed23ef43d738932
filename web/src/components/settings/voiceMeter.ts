// The microphone level meter of the voice tab: the level of one analyser
// frame in dB (floor -60) and where the bar and the gate marker sit.

export const METER_FLOOR_DB = -60;
const METER_RANGE_DB = 50;

/** The level of a frame of samples: max(-60, 20·log10(RMS)), or -60 for silence. */
export function levelOf(samples: ArrayLike<number>): number {
  if (samples.length === 0) return METER_FLOOR_DB;
  let sum = 0;
  for (let i = 0; i < samples.length; i += 1) sum += samples[i] * samples[i];
  const rms = Math.sqrt(sum / samples.length);
  if (!(rms > 1e-9)) return METER_FLOOR_DB;
  return Math.max(METER_FLOOR_DB, 20 * Math.log10(rms));
}

/** A position on the meter (0 to 1) of a dB value; levels above -10 dB stop at the end. */
export const meterFraction = (db: number): number => Math.min(1, Math.max(0, (db - METER_FLOOR_DB) / METER_RANGE_DB));

/** The meter's bar: its width, whether it is above the gate, and the number shown. */
export function meterView(level: number, threshold: number): { fill: number; open: boolean; text: string } {
  return { fill: meterFraction(level), open: level >= threshold, text: level <= METER_FLOOR_DB ? '–' : String(Math.round(level)) };
}

/** The test recording's length: the field's value clamped to 1-30 whole seconds (5 when unreadable). */
export function testSeconds(value: number): number {
  if (!Number.isFinite(value)) return 5;
  return Math.min(30, Math.max(1, Math.round(value)));
}

/** The name a saved user volume is listed under: the first known name, else "Unknown (" + 6 characters of the id + ")". */
export function volumeUserName(id: string, names: ReadonlyArray<string | null | undefined>): string {
  for (const name of names) if (typeof name === 'string' && name.trim() !== '') return name;
  return `Unknown (${id.slice(0, 6)})`;
}
