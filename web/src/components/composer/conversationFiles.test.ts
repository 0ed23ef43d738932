import { describe, expect, it } from 'vitest';
import { stageFiles } from './conversationFiles';

const MB = 1024 * 1024;
const files = (n: number, size = 1) => Array.from({ length: n }, (_, i) => ({ name: `f${i}`, size: size * MB }));

describe('files of a conversation message', () => {
  it.each([
    ['eight small files', [], files(8), 50, { kind: 'staged', count: 8 }],
    ['nine files: eight staged, one kept', [], files(9), 50, { kind: 'overflow', count: 8, rest: 1 }],
    ['two more than the six staged', files(6), files(3), 50, { kind: 'overflow', count: 8, rest: 1 }],
    ['one file over n MB', [], [{ name: 'big', size: 10 * MB + 1 }], 10, { kind: 'refused', error: 'Each attachment must be 10 MB or smaller.' }],
    ['exactly n MB', [], [{ name: 'edge', size: 10 * MB }], 10, { kind: 'staged', count: 1 }],
  ] as const)('%s', (_name, current, picked, maxMb, expected) => {
    check(stageFiles(current, picked, maxMb), expected);
  });

  it.each([
    ['one file of a group message', [], files(1), { kind: 'staged', count: 1 }],
    ['a second file waits', files(1), files(1), { kind: 'overflow', count: 1, rest: 1 }],
  ] as const)('%s', (_name, current, picked, expected) => {
    check(stageFiles(current, picked, 50, 1), expected);
  });
});

function check(r: ReturnType<typeof stageFiles>, expected: { kind: string; count?: number; rest?: number; error?: string }) {
  expect(r.kind).toBe(expected.kind);
  if (r.kind === 'refused') expect(r.error).toBe(expected.error);
  if (r.kind !== 'refused') expect(r.staged).toHaveLength(expected.count!);
  if (r.kind === 'overflow') expect(r.rest).toHaveLength(expected.rest!);
}
