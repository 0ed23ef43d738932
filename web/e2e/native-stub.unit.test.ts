import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { NATIVE_COMMANDS, NativeStub } from './native-stub';

describe('NativeStub', () => {
  it('knows exactly the commands of the shell dispatcher, in its order', () => {
    const source = readFileSync(new URL('../../src/app/dispatcher.cpp', import.meta.url), 'utf8');
    const names = [...source.matchAll(/\{"([a-z_]+)", (?:main|task), /g)].map((m) => m[1]);
    expect(names).toHaveLength(52);
    expect(NATIVE_COMMANDS).toEqual(names);
  });

  it.each([
    ['port absent or null reads as no port', 'obs_overlay_set_enabled', { enabled: true }, { value: null }],
    ['port 0 passes', 'obs_overlay_set_enabled', { enabled: true, port: 0 }, { value: null }],
    ['port not an integer', 'obs_overlay_set_enabled', { enabled: true, port: 1.5 },
      { reject: 'invalid args `port` for command `obs_overlay_set_enabled`: invalid type: floating point `1.5`, expected u16' }],
    ['port as text', 'obs_overlay_set_enabled', { enabled: true, port: '80' },
      { reject: 'invalid args `port` for command `obs_overlay_set_enabled`: invalid type: string "80", expected u16' }],
    ['the first bad argument decides', 'obs_overlay_set_enabled', { port: -1 },
      { reject: 'invalid args `enabled` for command `obs_overlay_set_enabled`: command obs_overlay_set_enabled missing required key enabled' }],
    ['null is a value for "any"', 'obs_overlay_update_state', { overlayState: null }, { value: null }],
    ['a missing "any" rejects', 'obs_overlay_update_state', {},
      { reject: 'invalid args `overlayState` for command `obs_overlay_update_state`: command obs_overlay_update_state missing required key overlayState' }],
    ['an argument that is not an object', 'set_update_channel', ['x'],
      { reject: 'invalid args `channel` for command `set_update_channel`: command set_update_channel missing required key channel' }],
    ['text of another type', 'set_update_channel', { channel: 1 },
      { reject: 'invalid args `channel` for command `set_update_channel`: invalid type: integer `1`, expected a string' }],
    ['open_external_url is a prefix test', 'open_external_url', { url: 'HTTPS://x' }, { value: { ok: false, reason: 'invalid_url' } }],
    ['passkey window needs https', 'open_passkey_window', { url: 'http://x' },
      { value: { ok: false, reason: 'invalid_url', message: 'Passkey window requires https.' } }],
    ['a name differing in case is not found', 'Get_app_version', {}, { reject: 'Command Get_app_version not found' }],
  ])('%s', (_, command, args, answer) => {
    expect(new NativeStub().invoke(command, args)).toEqual(answer);
  });

  it('keeps a running overlay on its port and an answer scripted by the test', () => {
    const stub = new NativeStub();
    stub.invoke('obs_overlay_set_enabled', { enabled: true, port: 42069 });
    stub.invoke('obs_overlay_set_enabled', { enabled: true, port: 5000 });
    expect(stub.state.overlay.port).toBe(42069);
    stub.script('check_for_updates', { reject: 'boom' });
    expect(stub.invoke('check_for_updates', {})).toEqual({ reject: 'boom' });
    expect(stub.callsOf('obs_overlay_set_enabled')).toEqual([{ enabled: true, port: 42069 }, { enabled: true, port: 5000 }]);
  });
});
