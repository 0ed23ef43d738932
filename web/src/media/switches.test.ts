import { beforeEach, describe, expect, it } from 'vitest';
import {
  pressPushToTalk,
  releasePushToTalk,
  resetMicSwitches,
  setSwitches,
  switchesOf,
  takeMicrophone,
  takeReportedSwitches,
  toggleDeafen,
  toggleMute,
  type MicSwitches,
  type SwitchContext,
  type SwitchTerms,
} from './switches';

const saved: Array<[SwitchContext, MicSwitches]> = [];
const terms = (context: SwitchContext, deafenMutes: boolean, seed: Partial<MicSwitches> = {}): SwitchTerms => ({
  seed: () => seed,
  save: (s) => saved.push([context, s]),
  deafenMutes,
});

beforeEach(() => {
  takeMicrophone('voice', terms('voice', true));
  takeMicrophone('call', terms('call', true));
  takeMicrophone('theater', terms('theater', false));
  resetMicSwitches();
  saved.length = 0;
});

const flags = (c: SwitchContext) => {
  const s = switchesOf(c);
  return [s.muted, s.deafened, s.mutedBeforeDeafen];
};

describe('mute and deafen', () => {
  // each step: the action, then [muted, deafened, mutedBeforeDeafen]
  it.each<[string, boolean, Array<['mute' | 'deafen', boolean[]]>]>([
    ['deafen mutes and gives the mute back', true, [['deafen', [true, true, false]], ['deafen', [false, false, false]]]],
    ['a mute from before the deafen stays', true, [['mute', [true, false, false]], ['deafen', [true, true, true]], ['deafen', [true, false, true]]]],
    ['no unmute while deafened', true, [['deafen', [true, true, false]], ['mute', [true, true, false]]]],
    ['a deafen that does not mute', false, [['deafen', [false, true, false]], ['mute', [true, true, false]], ['deafen', [true, false, false]]]],
  ])('%s', (_name, deafenMutes, steps) => {
    const context: SwitchContext = deafenMutes ? 'voice' : 'theater';
    for (const [action, expected] of steps) {
      if (action === 'mute') toggleMute(context);
      else toggleDeafen(context);
      expect(flags(context)).toEqual(expected);
    }
  });

  it('saves changes of mute and deafen through the terms, not a held key or an unchanged toggle', () => {
    toggleMute('voice');
    toggleDeafen('voice');
    expect(toggleMute('voice')).toBeNull();
    setSwitches('voice', { pushToTalkPressed: true });
    expect(saved.map(([c, s]) => [c, s.muted, s.deafened])).toEqual([
      ['voice', true, false],
      ['voice', true, true],
    ]);
  });
});

describe('taking the microphone', () => {
  it('applies the seed without saving it, and keeps the other contexts as they were', () => {
    toggleMute('call');
    saved.length = 0;
    takeMicrophone('voice', terms('voice', true, { muted: true, deafened: true }));
    expect(flags('voice')).toEqual([true, true, false]);
    expect(flags('call')).toEqual([true, false, false]);
    expect(saved).toEqual([]);
    // a call with no seed keeps its own switches
    takeMicrophone('call', terms('call', true));
    expect(flags('call')).toEqual([true, false, false]);
  });

  it('takes what the room reports and saves it even when nothing changed', () => {
    toggleDeafen('voice');
    takeReportedSwitches('voice', true, true);
    expect(flags('voice')).toEqual([true, true, false]);
    takeReportedSwitches('voice', true, false);
    expect(flags('voice')).toEqual([true, false, true]);
    expect(saved.map(([, s]) => [s.muted, s.deafened])).toEqual([
      [true, true],
      [true, true],
      [true, false],
    ]);
  });
});

describe('push to talk', () => {
  it.each<[string, string, Partial<MicSwitches>, boolean]>([
    ['held in push-to-talk mode', 'push_to_talk', {}, true],
    ['not in voice-activity mode', 'voice_activity', {}, false],
    ['not while muted', 'push_to_talk', { muted: true }, false],
    ['not while deafened', 'push_to_talk', { deafened: true }, false],
    ['not twice', 'push_to_talk', { pushToTalkPressed: true }, false],
  ])('%s', (_name, mode, start, pressed) => {
    setSwitches('call', start, false);
    expect(pressPushToTalk('call', mode)).toBe(pressed);
    expect(releasePushToTalk('call')).toBe(pressed || start.pushToTalkPressed === true);
    expect(switchesOf('call').pushToTalkPressed).toBe(false);
  });
});
