import { create } from 'zustand';

// The ambience layer's rising particles. The ambience preview of the settings
// starts and stops spawning; the layer ticks while spawning or while
// particles remain.

export const AMBIENCE_COLORS = ['#f9a8ff', '#d8b4fe', '#ffffff', '#22d3ee'] as const;
export const AMBIENCE_TICK_MS = 200;
export const EXPIRY_AFTER_RISE_MS = 250;

export interface AmbienceParticle {
  id: number;
  color: string;
  /** horizontal position, % of the width */
  x: number;
  /** px */
  size: number;
  /** sideways drift, % of the width (either side) */
  drift: number;
  riseMs: number;
  bornAt: number;
}

export interface AmbienceConfig {
  max: number;
  perSecond: number;
  heavy: boolean;
}

const NORMAL: AmbienceConfig = { max: 24, perSecond: 3, heavy: false };
const HEAVY: AmbienceConfig = { max: 56, perSecond: 8, heavy: true };

/** Heavy particles only with heavy animations on and a compositor that carries them. */
export function ambienceConfigOf(heavyAnimationsEnabled: boolean, bodyClasses: { contains: (name: string) => boolean }): AmbienceConfig {
  const capable = bodyClasses.contains('compositor-d3d11') || bodyClasses.contains('compositor-browser');
  return heavyAnimationsEnabled && capable ? HEAVY : NORMAL;
}

const between = (random: () => number, lo: number, hi: number) => lo + (hi - lo) * random();

export function newParticle(id: number, now: number, random: () => number): AmbienceParticle {
  return {
    id,
    color: AMBIENCE_COLORS[Math.min(AMBIENCE_COLORS.length - 1, Math.floor(random() * AMBIENCE_COLORS.length))],
    x: between(random, 8, 92),
    size: between(random, 2, 5),
    drift: between(random, -3.5, 3.5),
    riseMs: between(random, 4000, 7000),
    bornAt: now,
  };
}

export interface AmbienceFields {
  spawning: boolean;
  particles: AmbienceParticle[];
  /** spawns owed but not yet made, in thousandths of a particle (whole numbers, no rounding drift) */
  credit: number;
  nextId: number;
}

/** One tick: drop expired particles, then add what the rate allows up to the maximum. */
export function ambienceStep(state: AmbienceFields, now: number, config: AmbienceConfig, random: () => number): AmbienceFields {
  const particles = state.particles.filter((p) => now - p.bornAt < p.riseMs + EXPIRY_AFTER_RISE_MS);
  if (!state.spawning) return { ...state, particles, credit: 0 };
  let credit = state.credit + config.perSecond * AMBIENCE_TICK_MS;
  let nextId = state.nextId;
  while (credit >= 1000 && particles.length < config.max) {
    particles.push(newParticle(nextId++, now, random));
    credit -= 1000;
  }
  // no debt builds up while the layer is full
  if (particles.length >= config.max) credit = Math.min(credit, 1000);
  return { ...state, particles, credit, nextId };
}

interface AmbienceActions {
  startSpawning: () => void;
  stopSpawning: () => void;
  tick: (now: number, config: AmbienceConfig) => void;
}

export const useAmbienceStore = create<AmbienceFields & AmbienceActions>()((set, get) => ({
  spawning: false,
  particles: [],
  credit: 0,
  nextId: 1,
  startSpawning: () => set({ spawning: true }),
  stopSpawning: () => set({ spawning: false }),
  tick: (now, config) => set(ambienceStep(get(), now, config, Math.random)),
}));
