import { afterEach, describe, expect, it } from 'vitest';
import { callPushToTalkSlot, pushToTalkKey } from './callControls';

// Where the push-to-talk key goes: into a running call before a voice channel,
// and its release to both, so a call starting or ending while the key is held
// leaves no microphone open.

afterEach(() => callPushToTalkSlot.reset());

describe('the push-to-talk key', () => {
  it.each([
    // in a call, pressed → what was called
    [true, true, ['call:true']],
    [false, true, ['voice:press']],
    [true, false, ['call:false', 'voice:release']],
    [false, false, ['call:false', 'voice:release']],
  ])('in a call %s, pressed %s: %j', (inCall, pressed, calls) => {
    const seen: string[] = [];
    callPushToTalkSlot.install({ inCall: () => inCall, pushToTalk: (p) => seen.push(`call:${p}`) });
    pushToTalkKey(pressed, { press: () => seen.push('voice:press'), release: () => seen.push('voice:release') });
    expect(seen).toEqual(calls);
  });
});
