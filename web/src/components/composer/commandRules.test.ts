import { describe, expect, it } from 'vitest';
import type { BotCommand } from '../../bots/store';
import { commandAction, commandItems, commandQuery, commandResultText } from './commandRules';

const cmd = (name: string, extra: Partial<BotCommand> = {}): BotCommand => ({
  botId: 'b1',
  name,
  description: '',
  options: [],
  botUsername: 'pinger',
  botDisplayName: 'Pinger',
  ...extra,
});

const PING = cmd('ping', { description: 'Pings someone', options: [{ name: 'target', required: false }, { name: 'times', required: true }] });
const HELP = cmd('help', { botId: 'b2', botUsername: 'helper', botDisplayName: null });
const COMMANDS = [PING, HELP];

describe('the command name being typed', () => {
  it.each([
    ['/', 1, { query: '' }],
    ['/pi', 3, { query: 'pi' }],
    ['/pi', 2, { query: 'p' }],
    ['/ping x', 5, { query: 'ping' }],
    ['/ping x', 6, null],
    ['/ping x', 0, null],
    ['/Pi', 3, null],
    ['/pi.n', 5, null],
    ['/my_cmd-2', 9, { query: 'my_cmd-2' }],
    ['hi /pi', 6, null],
    [' /pi', 4, null],
  ])('%j at %i', (value, caret, expected) => {
    expect(commandQuery(value, caret)).toEqual(expected);
  });
});

describe('command items', () => {
  it('lists the commands starting with the query with their options, description and bot name', () => {
    expect(commandItems('p', COMMANDS)).toEqual([
      { section: 'Commands', label: '/ping', hint: '[target] <times>', description: 'Pings someone', source: 'Pinger', insert: '/ping ' },
    ]);
    expect(commandItems('', COMMANDS).map((i) => [i.label, i.source, i.hint])).toEqual([
      ['/ping', 'Pinger', '[target] <times>'],
      ['/help', 'helper', undefined],
    ]);
    expect(commandItems('ing', COMMANDS)).toEqual([]);
  });

  it('keeps at most 10', () => {
    expect(commandItems('c', Array.from({ length: 12 }, (_, i) => cmd(`c${i}`)))).toHaveLength(10);
  });
});

describe('sending: a command or text', () => {
  const invoke = (botId: string, command: string, options: Record<string, string>, botName = 'Pinger') => ({ kind: 'invoke', botId, command, options, botName });
  const TEXT = { kind: 'text' };
  it.each([
    ['/ping x', 0, invoke('b1', 'ping', { target: 'x' })],
    ['/ping   two words \n more ', 0, invoke('b1', 'ping', { target: 'two words \n more' })],
    ['/PING x', 0, invoke('b1', 'ping', { target: 'x' })],
    ['/ping', 0, invoke('b1', 'ping', {})],
    ['/ping   ', 0, invoke('b1', 'ping', {})],
    ['/ping\nx', 0, invoke('b1', 'ping', { target: 'x' })],
    ['/help me', 0, invoke('b2', 'help', {}, 'helper')],
    ['/ping x', 1, TEXT],
    ['/nosuch hi', 0, TEXT],
    ['/pingx', 0, TEXT],
    ['/ping/x', 0, TEXT],
    ['/', 0, TEXT],
    ['ping x', 0, TEXT],
    ['say /ping x', 0, TEXT],
    [`/${'a'.repeat(33)}`, 0, TEXT],
  ])('%j with %i attachments', (text, attachments, expected) => {
    expect(commandAction(text, COMMANDS, attachments)).toEqual(expected);
  });

  it('takes names up to 32 characters', () => {
    const long = 'a'.repeat(32);
    expect(commandAction(`/${long} x`, [cmd(long)], 0)).toMatchObject({ kind: 'invoke', command: long, options: {} });
  });
});

describe('the result line', () => {
  it.each([
    [{ status: 'ok', interactionId: 'i1' }, null],
    [{ status: 'consent_required' }, null],
    [{ status: 'denied', error: 'ignored' }, 'You have denied this bot — allow it from its profile to use commands.'],
    [{ status: 'bot_offline' }, 'Pinger is offline right now.'],
    [{ status: 'unknown_command' }, 'That command no longer exists.'],
    [{ status: 'unknown_bot' }, 'That bot no longer exists.'],
    [{ status: 'rate_limited', error: 'Slow down' }, 'Slow down'],
    [{ status: 'error', error: 'Not connected' }, 'Not connected'],
    [{ status: 'error' }, 'Command failed'],
    [{ status: 'weird', error: '' }, 'Command failed'],
  ])('%j', (result, expected) => {
    expect(commandResultText(result, 'Pinger')).toBe(expected);
  });
});
