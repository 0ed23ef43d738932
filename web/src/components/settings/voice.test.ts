import { describe, expect, it } from 'vitest';
import { SOUND_SWITCHES } from '../../settings/schema';
import { readPushPrefs, SOUND_GROUPS } from './NotificationsTab';
import { levelOf, meterView, testSeconds, volumeUserName } from './voiceMeter';
import { overlayAddressOf, readPortField, simulcastHostText } from './ZibLabTab';
import { emojiPx, pickPreview, previewCandidates, sizeAtStep, sizeStep } from './EmotesTab';
import { expressionName } from './personalExpressions';
import { addProcess, exportProcesses, parseAppId, removeProcess } from './processList';

const frame = (amplitude: number, n = 1024) => Float32Array.from({ length: n }, (_, i) => (i % 2 === 0 ? amplitude : -amplitude));
const db = (level: number) => 10 ** (level / 20);

describe('gate meter', () => {
  it.each([
    [frame(0), -60],
    [frame(1e-10), -60],
    [frame(db(-80)), -60],
    [frame(db(-39.5)), -39.5],
    [frame(1), 0],
    [new Float32Array(0), -60],
  ])('frame level %#', (samples, level) => expect(levelOf(samples)).toBeCloseTo(level, 6));

  it.each([
    // level, threshold → fill, green, number
    [-39.5, -40, 0.41, true, '-39'],
    [-40.5, -40, 0.39, false, '-40'],
    [-40, -40, 0.4, true, '-40'],
    [-60, -60, 0, true, '–'],
    [-10, -40, 1, true, '-10'],
    // louder than the scale: the bar stops at its end
    [0, -40, 1, true, '0'],
  ])('level %d against %d', (level, threshold, fill, open, text) => {
    const view = meterView(level, threshold);
    expect(view.fill).toBeCloseTo(fill, 6);
    expect(view.open).toBe(open);
    expect(view.text).toBe(text);
  });

  it.each([
    [45, 30],
    [0, 1],
    [-3, 1],
    [5, 5],
    [2.4, 2],
    [Number.NaN, 5],
  ])('a test length of %d records %d s', (asked, seconds) => expect(testSeconds(asked)).toBe(seconds));
});

describe('user volume names', () => {
  it('takes the first known name, else the unknown form with six characters of the id', () => {
    expect(volumeUserName('c-123456789', [null, '  ', 'alice', 'other'])).toBe('alice');
    expect(volumeUserName('c-123456789', [undefined, null])).toBe('Unknown (c-1234)');
  });
});

describe('notification sounds', () => {
  it('list every sound switch once, with distinct triggers', () => {
    const rows = SOUND_GROUPS.flatMap((g) => g.rows);
    expect(rows).toHaveLength(36);
    expect(rows.map((r) => r.field).sort()).toEqual([...SOUND_SWITCHES].sort());
    expect(new Set(rows.map((r) => r.trigger)).size).toBe(36);
  });

  it('push preferences take the reply\'s booleans over the defaults', () => {
    expect(readPushPrefs({ pushWhenOnline: true, notifDMs: 'no', extra: true })).toEqual({ pushWhenOnline: true, notifDMs: true, notifServers: true, notifFriendRequests: true });
    expect(readPushPrefs(null)).toEqual({ pushWhenOnline: false, notifDMs: true, notifServers: true, notifFriendRequests: true });
  });
});

describe('zib lab', () => {
  it.each([
    ['8080', 8080],
    [' 1 ', 1],
    ['65535', 65535],
    ['65536', null],
    ['0', null],
    ['80.5', null],
    ['12ab', null],
    ['', null],
    ['-1', null],
  ])('port field %j → %s', (text, port) => expect(readPortField(text)).toBe(port));

  it('says where the overlay listens: the loopback address', () => {
    expect(overlayAddressOf(42069)).toBe('http://127.0.0.1:42069');
  });

  it.each([
    [{ simulcastExperiment: true }, 'Current host advertises the server experiment.'],
    [{ simulcastExperiment: false }, 'Current host has not enabled VANTORIA_EXPERIMENTAL_WHIP_SIMULCAST.'],
    [{}, 'Join a voice or theater room to check whether the current host supports this experiment.'],
    [null, 'Join a voice or theater room to check whether the current host supports this experiment.'],
  ])('host line for %j', (ingress, text) => expect(simulcastHostText(ingress)).toBe(text));
});

describe('emote size and preview', () => {
  it.each([
    [24, 0],
    [128, 5],
    [512, 7],
    [100, 0],
  ])('size %d sits at step %d', (size, step) => expect(sizeStep(size)).toBe(step));

  it.each([
    [0, 24],
    [7, 512],
    [8, 128],
    [-1, 128],
  ])('step %d is %d px', (step, size) => expect(sizeAtStep(step)).toBe(size));

  it('names expressions by the rule', () => {
    expect(expressionName('  My Angel!  ')).toBe('myangel');
    expect(expressionName('a_b-c9')).toBe('a_b-c9');
    expect(expressionName('x'.repeat(70))).toHaveLength(64);
  });

  it('previews five items: realm emotes first, the rest default emoji, none twice', () => {
    const reply = {
      emotes: [{ name: 'Wave', file_url: '/uploads/wave.png' }, { name: 'nope' }, { name: 'bad', absolute_url: 'javascript:alert(1)' }],
      'anim-emotes': [{ name: 'Spin!', absolute_url: 'https://cdn.example/spin.gif' }],
    };
    const candidates = previewCandidates(reply, 'http://realm.example');
    expect(candidates.filter((c) => c.kind === 'image')).toEqual([
      { kind: 'image', name: 'wave', url: 'http://realm.example/uploads/wave.png' },
      { kind: 'image', name: 'spin', url: 'https://cdn.example/spin.gif' },
    ]);
    const picked = pickPreview(candidates, () => 0.5);
    expect(picked).toHaveLength(5);
    expect(picked.slice(0, 2).map((p) => p.kind)).toEqual(['image', 'image']);
    expect(picked.slice(2).every((p) => p.kind === 'emoji')).toBe(true);
    expect(new Set(picked.map((p) => p.name)).size).toBe(5);
    // without realm emotes: five default emoji
    expect(pickPreview(previewCandidates(null, null)).map((p) => p.kind)).toEqual(Array(5).fill('emoji'));
  });

  it.each([
    [24, 17],
    [16, 16],
    [64, 45],
    [512, 48],
  ])('emoji at size %d are %d px', (size, px) => expect(emojiPx(size)).toBe(px));
});

describe('process identifier', () => {
  it.each([
    ['440', 440],
    ['440abc', 440],
    ['  12', 12],
    ['', null],
    ['abc', null],
    ['-5', null],
  ])('app id field %j → %s', (text, id) => expect(parseAppId(text)).toBe(id));

  it('replaces an entry whose process name differs only in letter case, and exports the list', () => {
    let list = addProcess([], ' javaw.exe ', ' Minecraft ', '');
    list = addProcess(list, 'game.exe', 'Game', '440abc');
    list = addProcess(list, 'JAVAW.EXE', 'Minecraft: Java Edition', '');
    expect(list).toEqual([
      { processName: 'game.exe', title: 'Game', steamAppId: 440 },
      { processName: 'JAVAW.EXE', title: 'Minecraft: Java Edition', steamAppId: null },
    ]);
    expect(removeProcess(list, 'game.exe')).toEqual([list[1]]);
    expect(exportProcesses(list)).toBe(
      '[\n  {\n    "title": "Game",\n    "processNames": [\n      "game.exe"\n    ],\n    "steamAppId": 440\n  },\n  {\n    "title": "Minecraft: Java Edition",\n    "processNames": [\n      "JAVAW.EXE"\n    ],\n    "steamAppId": null\n  }\n]',
    );
  });
});
