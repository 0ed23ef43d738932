import { describe, expect, it } from 'vitest';
import { createHookSlots } from './hookSlots';

interface Slots {
  a: () => string;
  b: () => string;
}

const DEFAULTS: Slots = { a: () => 'a0', b: () => 'b0' };
const read = (slots: { current(): Slots }) => `${slots.current().a()} ${slots.current().b()}`;

describe('hook slots', () => {
  // Each step installs ("+name" with its slots) or undoes an earlier install ("-name").
  it.each([
    { steps: [], expected: 'a0 b0' },
    { steps: ['+x:a'], expected: 'x b0' },
    { steps: ['+x:a', '-x'], expected: 'a0 b0' },
    { steps: ['+x:ab', '+y:a'], expected: 'y x' },
    // undone in the order installed: the later install keeps its slot
    { steps: ['+x:a', '+y:a', '-x'], expected: 'y b0' },
    // undone last-first: the earlier install is back
    { steps: ['+x:a', '+y:a', '-y'], expected: 'x b0' },
    { steps: ['+x:a', '+y:a', '-x', '-y'], expected: 'a0 b0' },
    { steps: ['+x:a', '+y:a', '-y', '-x'], expected: 'a0 b0' },
    // two features on one slot set, each its own slot: undoing one leaves the other
    { steps: ['+x:a', '+y:b', '-x'], expected: 'a0 y' },
    { steps: ['+x:ab', '+y:b', '-y'], expected: 'x x' },
    // an undo called twice takes out nothing more
    { steps: ['+x:a', '+y:a', '-y', '-y'], expected: 'x b0' },
  ])('$steps gives "$expected"', ({ steps, expected }) => {
    const slots = createHookSlots(DEFAULTS);
    const undos = new Map<string, () => void>();
    for (const step of steps) {
      const [name, keys = ''] = step.slice(1).split(':');
      if (step[0] === '+') {
        const part: Partial<Slots> = {};
        for (const key of keys) part[key as keyof Slots] = () => name;
        undos.set(name, slots.install(part));
      } else {
        undos.get(name)!();
      }
    }
    expect(read(slots)).toBe(expected);
  });

  it('skips undefined values, copies the part, and resets to the defaults', () => {
    const slots = createHookSlots(DEFAULTS);
    slots.install({ a: () => 'x' });
    const part: Partial<Slots> = { a: undefined };
    slots.install(part);
    part.b = () => 'late';
    expect(read(slots)).toBe('x b0');
    slots.reset();
    expect(read(slots)).toBe('a0 b0');
  });
});
