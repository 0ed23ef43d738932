import { beforeEach, describe, expect, it, vi } from 'vitest';
import { handleGameLibraryChange, iconUrlOf, lookupGameIcon, resetGameIcons } from './icons';

beforeEach(resetGameIcons);

describe('game icons', () => {
  it.each([
    ['store app id wins', { steamAppId: 440, iconVariants: { '64': 'https://lib.test/64.png' } }, /\/steam\/apps\/440\/capsule_sm_120\.jpg$/],
    ['the 64 px variant', { iconVariants: { '64': 'https://lib.test/64.png', '128': 'https://lib.test/128.png' } }, 'https://lib.test/64.png'],
    ['else the 128 px variant', { iconVariants: { '128': 'https://lib.test/128.png' } }, 'https://lib.test/128.png'],
    ['a script address is no icon', { iconVariants: { '64': 'javascript:alert(1)' } }, null],
    ['nothing', {}, null],
  ])('%s', (_name, reply, expected) => {
    const url = iconUrlOf(reply);
    if (expected instanceof RegExp) expect(url).toMatch(expected);
    else expect(url).toBe(expected);
  });

  it('asks once an hour per game, failures included, and shares a request in flight', async () => {
    let now = 0;
    const fetchLookup = vi.fn(async () => {
      throw new Error('down');
    });
    await Promise.all([lookupGameIcon('title', 'Star Miner', fetchLookup, () => now), lookupGameIcon('title', 'star miner', fetchLookup, () => now)]);
    expect(await lookupGameIcon('title', 'STAR MINER', fetchLookup, () => now)).toBeNull();
    expect(fetchLookup).toHaveBeenCalledTimes(1);
    now = 3_600_000;
    await lookupGameIcon('title', 'Star Miner', fetchLookup, () => now);
    expect(fetchLookup).toHaveBeenCalledTimes(2);
  });

  it('a library change forgets the game, refreshes the catalogue and looks the played game up again', async () => {
    const fetchLookup = vi.fn(async (by: string, value: string) => ({ iconVariants: { '64': `https://lib.test/${by}-${value}.png` } }));
    await lookupGameIcon('process', 'StarMiner.exe', fetchLookup);
    const setIcon = vi.fn();
    const invalidateCatalog = vi.fn();
    const links = (processName: string | null, title: string | null) => ({ invalidateCatalog, setIcon, current: () => ({ processName, title }) });

    handleGameLibraryChange('updated', { processNames: ['starminer.EXE'], title: 'Star Miner' }, links('StarMiner.exe', 'Star Miner'), fetchLookup);
    await vi.waitFor(() => expect(setIcon).toHaveBeenCalledWith('https://lib.test/process-StarMiner.exe.png'));
    expect(fetchLookup).toHaveBeenCalledTimes(2);
    expect(invalidateCatalog).toHaveBeenCalledTimes(1);

    // by title only: an update looks it up, a deletion leaves no icon
    handleGameLibraryChange('updated', { processNames: [], title: 'moon farm' }, links(null, 'Moon Farm'), fetchLookup);
    await vi.waitFor(() => expect(setIcon).toHaveBeenLastCalledWith('https://lib.test/title-moon%20farm.png'));
    handleGameLibraryChange('deleted', { title: 'Moon Farm' }, links(null, 'Moon Farm'), fetchLookup);
    expect(setIcon).toHaveBeenLastCalledWith(null);
    // another game: nothing looked up
    const calls = fetchLookup.mock.calls.length;
    handleGameLibraryChange('updated', { processNames: ['other.exe'], title: 'Other' }, links('StarMiner.exe', 'Star Miner'), fetchLookup);
    expect(fetchLookup.mock.calls.length).toBe(calls);
  });
});
