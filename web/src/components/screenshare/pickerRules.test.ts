import { describe, expect, it } from 'vitest';
import { recommendedMonitor, sharedDesktopSource, windowMatchesGame } from './pickerRules';

const screens = [
  { id: 'screen:0', name: 'Screen 1' },
  { id: 'screen:1', name: 'Screen 2' },
];
const game = { activityText: 'Star Miner', processName: 'StarMiner64.exe' };
const gameWindow = { id: 'window:7', name: 'STAR MINER - Launcher' };
const editor = { id: 'window:9', name: 'notes.txt - Editor' };

describe('desktop sources in the picker', () => {
  it.each([
    ['activity text, any case', 'star miner v1.2', game, true],
    ['process name without .exe', 'starminer64 (DX12)', game, true],
    ['another window', 'Terminal', game, false],
    ['no game', 'Star Miner', null, false],
    ['blank names match nothing', 'anything', { activityText: '  ', processName: '.exe' }, false],
  ])('window match: %s', (_name, windowName, g, expected) => {
    expect(windowMatchesGame(windowName, g)).toBe(expected);
  });

  it('recommends the first screen while a game runs, unless windows are forced', () => {
    expect(recommendedMonitor(game, 'auto', screens)).toEqual({ source: screens[0], label: 'Star Miner via monitor capture' });
    expect(recommendedMonitor({ activityText: null, processName: 'x.exe' }, 'monitor-dxgi', screens)?.label).toBe('Monitor capture');
    expect(recommendedMonitor(game, 'window-wgc', screens)).toBeNull();
    expect(recommendedMonitor(null, 'auto', screens)).toBeNull();
    expect(recommendedMonitor(game, 'auto', [])).toBeNull();
  });

  it.each([
    ['auto keeps an ordinary window', editor, 'auto', editor, null],
    ['auto shares the game window as the first screen', gameWindow, 'auto', screens[0], 'Auto will share Screen 1 instead of this window.'],
    ['monitor mode replaces any window', editor, 'monitor-dxgi', screens[0], 'Monitor / DXGI will share Screen 1 instead of this window.'],
    ['window mode keeps the game window', gameWindow, 'window-wgc', gameWindow, null],
    ['a screen stays itself', screens[1], 'monitor-dxgi', screens[1], null],
  ] as const)('shared source: %s', (_name, chosen, mode, source, note) => {
    expect(sharedDesktopSource(chosen, mode, game, screens)).toEqual({ source, note });
  });
});
