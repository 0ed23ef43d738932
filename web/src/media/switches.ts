import { create } from 'zustand';

// The switches of the microphone: mute, deafen, the mute from before a deafen
// and the push-to-talk key. Voice, calls and theater each keep a record here
// (a call can run while the user stays in a voice channel, and each keeps its
// own switches); the rules that move them are the same for all three. What
// differs is what a context passes when it takes the microphone: the switches
// it starts from, where changes are saved, and whether deafening mutes.

export type SwitchContext = 'voice' | 'call' | 'theater';

export interface MicSwitches {
  muted: boolean;
  deafened: boolean;
  /** the mute to give back when the deafen ends */
  mutedBeforeDeafen: boolean;
  pushToTalkPressed: boolean;
}

export interface SwitchTerms {
  /** The switches the context starts from when it takes the microphone (a call passes none: it keeps its own). */
  seed: () => Partial<MicSwitches>;
  /** Called after mute or deafen changed (voice keeps them in settings; a call and theater keep them to themselves). */
  save?: (switches: MicSwitches) => void;
  /** Deafening also mutes and undeafening gives the earlier mute back; without it the mute stands apart from the deafen. */
  deafenMutes: boolean;
}

export type MicSwitchesState = Record<SwitchContext, MicSwitches>;

const SWITCHES_OFF: MicSwitches = { muted: false, deafened: false, mutedBeforeDeafen: false, pushToTalkPressed: false };

const CONTEXTS: readonly SwitchContext[] = ['voice', 'call', 'theater'];
const SWITCH_KEYS = ['muted', 'deafened', 'mutedBeforeDeafen', 'pushToTalkPressed'] as const;

const termsOf: Record<SwitchContext, SwitchTerms> = {
  voice: { seed: () => ({}), deafenMutes: true },
  call: { seed: () => ({}), deafenMutes: true },
  theater: { seed: () => ({}), deafenMutes: false },
};

/** The switches of each context. */
export const useMicSwitches = create<MicSwitchesState>()(() => ({ voice: SWITCHES_OFF, call: SWITCHES_OFF, theater: SWITCHES_OFF }));

/** A context's switches now. */
export const switchesOf = (context: SwitchContext): MicSwitches => useMicSwitches.getState()[context];

/** Sets some of a context's switches; the context's save hook hears of a changed mute or deafen unless `save` is false. */
export function setSwitches(context: SwitchContext, patch: Partial<MicSwitches>, save = true): MicSwitches {
  const before = switchesOf(context);
  const next = { ...before, ...patch };
  if (SWITCH_KEYS.every((k) => next[k] === before[k])) return before;
  useMicSwitches.setState({ [context]: next });
  if (save && (next.muted !== before.muted || next.deafened !== before.deafened)) termsOf[context].save?.(next);
  return next;
}

/** The context takes the microphone on its terms: its seed is applied (not saved) and its save hook heard from now on. */
export function takeMicrophone(context: SwitchContext, terms: SwitchTerms, seed: Partial<MicSwitches> = terms.seed()): MicSwitches {
  termsOf[context] = terms;
  return setSwitches(context, seed, false);
}

/** The switches the room reports for the user: taken as they are; the mute before a deafen follows an undeafened mute. */
export function takeReportedSwitches(context: SwitchContext, muted: boolean, deafened: boolean): MicSwitches {
  const s = switchesOf(context);
  const next = { ...s, muted, deafened, mutedBeforeDeafen: deafened ? s.mutedBeforeDeafen : muted };
  useMicSwitches.setState({ [context]: next });
  // the room's word is saved even when it says what is already known
  termsOf[context].save?.(next);
  return next;
}

/** Flips the mute; while deafened (when deafening mutes) the microphone stays muted and nothing changes: null. */
export function toggleMute(context: SwitchContext): MicSwitches | null {
  const s = switchesOf(context);
  const muted = termsOf[context].deafenMutes && s.deafened ? true : !s.muted;
  if (muted === s.muted) return null;
  return setSwitches(context, { muted });
}

/** Flips the deafen; when deafening mutes, the mute is kept aside and given back with the undeafen. */
export function toggleDeafen(context: SwitchContext): MicSwitches {
  const s = switchesOf(context);
  const deafened = !s.deafened;
  if (!termsOf[context].deafenMutes) return setSwitches(context, { deafened });
  return setSwitches(context, { deafened, muted: deafened ? true : s.mutedBeforeDeafen, mutedBeforeDeafen: deafened ? s.muted : s.mutedBeforeDeafen });
}

/** Holds the push-to-talk key: only in push-to-talk mode, unmuted, undeafened, and not already held. */
export function pressPushToTalk(context: SwitchContext, inputMode: string): boolean {
  const s = switchesOf(context);
  if (inputMode !== 'push_to_talk' || s.muted || s.deafened || s.pushToTalkPressed) return false;
  setSwitches(context, { pushToTalkPressed: true });
  return true;
}

/** Lets the push-to-talk key go; false when it was not held. */
export function releasePushToTalk(context: SwitchContext): boolean {
  if (!switchesOf(context).pushToTalkPressed) return false;
  setSwitches(context, { pushToTalkPressed: false });
  return true;
}

/** Follows the context's switches into `show` (now and on every change); answers the unsubscribe. */
export function showSwitches(context: SwitchContext, show: (switches: MicSwitches) => void): () => void {
  show(switchesOf(context));
  return useMicSwitches.subscribe((s, prev) => {
    if (s[context] !== prev[context]) show(s[context]);
  });
}

/** A context (else every one) back to its terms' seed over switches that are all off (tests). */
export function resetMicSwitches(context?: SwitchContext): void {
  for (const c of context ? [context] : CONTEXTS) useMicSwitches.setState({ [c]: { ...SWITCHES_OFF, ...termsOf[c].seed() } });
}
