import { describe, expect, it } from 'vitest';
import { room, setRealtimeRoomHooks } from './rooms';

describe('the room hooks', () => {
  it('takes back only the unplugged feature\'s hooks, in any order', () => {
    const unplugChannels = setRealtimeRoomHooks({ activeChannelId: () => 'c1' });
    const unplugThreads = setRealtimeRoomHooks({ activeThreadId: () => 't1' });
    unplugChannels();
    expect([room('activeChannelId'), room('activeThreadId')]).toEqual([null, 't1']);
    unplugThreads();
    expect(room('activeThreadId')).toBeNull();
  });
});
