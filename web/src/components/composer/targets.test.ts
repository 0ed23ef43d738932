import { describe, expect, it } from 'vitest';
import { forwardBanner, NO_TARGETS, replyBanner, targetOf, toggleTarget } from './targets';

const m = (id: string | number, content = 'hi') => ({ id, username: 'ana', content });

describe('reply and forward targets', () => {
  it('keeps at most one target and toggles the same message off', () => {
    const replying = toggleTarget(NO_TARGETS, 'reply', m('1'));
    expect(replying).toEqual({ reply: m('1'), forward: null });
    expect(toggleTarget(replying, 'forward', m('1'))).toEqual({ reply: null, forward: m('1') });
    expect(toggleTarget(replying, 'reply', m(1))).toEqual(NO_TARGETS);
    expect(toggleTarget(replying, 'reply', m('2'))).toEqual({ reply: m('2'), forward: null });
  });

  it('reads the message from the event detail', () => {
    expect([targetOf({ message: m(5) }), targetOf({ message: { content: 'x' } }), targetOf(null), targetOf(m(5))]).toEqual([m(5), null, null, null]);
  });

  it.each([
    ['short', 'Replying to ana: short'],
    ['x'.repeat(50), `Replying to ana: ${'x'.repeat(50)}`],
    ['x'.repeat(51), `Replying to ana: ${'x'.repeat(50)}...`],
  ])('cuts the reply text at 50 characters (%#)', (content, text) => {
    expect(replyBanner(m(1, content))).toBe(text);
  });

  it('names the forwarded author', () => {
    expect(forwardBanner(m(1))).toBe('Forwarding from ana');
  });
});
