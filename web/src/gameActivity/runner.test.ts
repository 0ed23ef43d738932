import { describe, expect, it } from 'vitest';
import type { Activity, GameActivitySnapshot } from './activity';
import type { DetectorState } from './detector';
import { FRESH_MEMORY, publishedStart, replyActivity, runnerStep, type RunnerInput, type RunnerMemory } from './runner';

const NOW = 1_700_000_000;
const none: Activity = { activityType: null, activityText: null, activityStartedAt: null };
const act = (activityType: string, activityText: string, activityStartedAt: number | null = null): Activity => ({ activityType, activityText, activityStartedAt });
const snap = (a: Activity, source: GameActivitySnapshot['source'] = null): GameActivitySnapshot => ({ ...a, source });
const detector = (status: string, game: { title: string; start?: number | null; process?: string | null } | null = null): DetectorState => ({
  supported: status !== 'unsupported',
  enabled: status !== 'disabled',
  status,
  activity: game ? { activityType: 'Playing', activityText: game.title, activityStartedAt: game.start ?? null, processName: game.process ?? null, processId: null } : null,
  lastError: null,
  updatedAt: 0,
});
const input = (over: Partial<RunnerInput>): RunnerInput => ({ userId: 'u1', user: none, detector: detector('unsupported'), auto: null, manual: null, nowSec: NOW, linked: true, ...over });
const kinds = (r: { actions: Array<{ kind: string }> }) => r.actions.map((a) => a.kind);
const published = (r: ReturnType<typeof runnerStep>) => r.actions.flatMap((a) => (a.kind === 'publish' ? [a.activity] : []));

describe('the activity runner', () => {
  it('publishes a detected game once, again only for a new title with a new start', () => {
    const first = runnerStep(input({ detector: detector('active', { title: 'Star Miner', process: 'StarMiner.exe' }) }), FRESH_MEMORY);
    expect(kinds(first)).toEqual(['game-start', 'write-auto', 'publish']);
    expect(first.actions[0]).toEqual({ kind: 'game-start', at: NOW, processName: 'StarMiner.exe' });
    expect(published(first)).toEqual([act('Playing', 'Star Miner', NOW)]);

    // the same game a few seconds later: nothing new goes out
    const same = runnerStep(input({ detector: detector('active', { title: 'Star Miner' }), nowSec: NOW + 30, user: act('Playing', 'Star Miner', NOW) }), first.memory);
    expect(published(same)).toEqual([]);
    expect(kinds(same)).toEqual(['write-auto']);

    const other = runnerStep(input({ detector: detector('active', { title: 'Moon Farm', start: NOW + 60 }), nowSec: NOW + 90 }), same.memory);
    expect(published(other)).toEqual([act('Playing', 'Moon Farm', NOW + 60)]);
  });

  it('when the game ends, the user\'s own activity comes back (or none) and the game snapshot goes', () => {
    const playing: RunnerMemory = { lastKey: 'Playing::Star Miner::1', hadAuto: true, lastTitle: 'Star Miner', effectiveStart: 1 };
    const listening = snap(act('Listening', 'Radio', 5), 'explicit');
    const back = runnerStep(input({ user: act('Playing', 'Star Miner', 1), auto: snap(act('Playing', 'Star Miner', 1)), manual: listening }), playing);
    expect(published(back)).toEqual([act('Listening', 'Radio', 5)]);
    expect(kinds(back)).toEqual(['publish', 'remove-auto', 'game-end']);
    expect(back.memory).toMatchObject({ hadAuto: false, lastTitle: null, effectiveStart: null });

    const nothing = runnerStep(input({ user: act('Playing', 'Star Miner', 1), auto: snap(act('Playing', 'Star Miner', 1)) }), playing);
    expect(published(nothing)).toEqual([none]);
  });

  it.each([
    ['a game left from an earlier run (matches the game snapshot) is cleared', act('Playing', 'X', 1), snap(act('Playing', 'X', 1)), null, [none]],
    ['the same game restarted elsewhere (resembles, not the own activity) is cleared', act('Playing', 'X', 9), snap(act('Playing', 'X', 1)), null, [none]],
    ['an explicit own "Playing" that resembles the game is kept', act('Playing', 'X', 9), snap(act('Playing', 'X', 1)), snap(act('Playing', 'X', 9), 'explicit'), []],
    ['an activity set elsewhere is left alone', act('Watching', 'Film', 3), snap(act('Playing', 'X', 1)), null, []],
  ] as const)('restore check: %s', (_name, user, auto, manual, expected) => {
    expect(published(runnerStep(input({ user, auto, manual }), FRESH_MEMORY))).toEqual(expected);
  });

  it('remembers the user\'s own non-game activity as inferred, even without the desktop', () => {
    const r = runnerStep(input({ user: act('Listening', 'Y', 4), linked: false }), FRESH_MEMORY);
    expect(r.actions).toEqual([{ kind: 'write-manual', snapshot: snap(act('Listening', 'Y', 4), 'inferred') }]);
    // a game, or the game snapshot itself, is not the user's own
    expect(kinds(runnerStep(input({ user: act('Playing', 'X') }), FRESH_MEMORY))).not.toContain('write-manual');
    expect(kinds(runnerStep(input({ user: act('Listening', 'Y'), auto: snap(act('Listening', 'Y', 7)) }), FRESH_MEMORY))).not.toContain('write-manual');
  });

  it('drops a stale inferred "Playing" snapshot, never an explicit one', () => {
    expect(kinds(runnerStep(input({ manual: snap(act('Playing', 'X'), 'inferred') }), FRESH_MEMORY))).toEqual(['remove-manual']);
    expect(kinds(runnerStep(input({ manual: snap(act('Playing', 'X'), 'explicit') }), FRESH_MEMORY))).toEqual([]);
  });

  it('keeps an earlier start of the same activity; reads the reply in either spelling', () => {
    expect(publishedStart(act('Playing', 'X', 100), act('Playing', 'X', 200))).toBe(100);
    expect(publishedStart(act('Playing', 'X', 100), act('Playing', 'X', null))).toBe(100);
    expect(publishedStart(act('Playing', 'X', 300), act('Playing', 'X', 200))).toBe(200);
    expect(publishedStart(act('Playing', 'Y', 100), act('Playing', 'X', 200))).toBe(200);
    expect(replyActivity({ activity_type: 'Playing', activity_text: 'X', activity_started_at: 5 }, none)).toEqual(act('Playing', 'X', 5));
    expect(replyActivity({ id: 'c-1' }, act('Playing', 'X', 5))).toEqual(act('Playing', 'X', 5));
  });
});
