import { afterEach, describe, expect, it, vi } from 'vitest';
import { layoutServices, registerLayoutServices } from '../../components/layout/services';
import { useDirectChatStore } from '../../dms/store';
import { installDirectChatLayout } from './dms';

const undos: Array<() => void> = [];
afterEach(() => {
  while (undos.length) undos.pop()!();
  vi.restoreAllMocks();
  useDirectChatStore.getState().reset();
});

describe('the forward dialog and direct chats', () => {
  it('lists the conversations beside the channels another part answers', () => {
    undos.push(registerLayoutServices({ forwardTargets: () => ({ channels: [{ id: 'c', name: 'general' }], dms: [] }) }));
    undos.push(installDirectChatLayout());
    useDirectChatStore.setState({
      conversations: [
        { id: '1', otherUserId: 'u1', otherUsername: 'bob', otherDisplayName: 'Bob B', unreadCount: 0 },
        { id: '2', otherUsername: 'nobody', unreadCount: 0 },
      ],
    });
    expect(layoutServices().forwardTargets()).toEqual({ channels: [{ id: 'c', name: 'general' }], dms: [{ userId: 'u1', username: 'Bob B' }] });
  });

  it('raises a failed forward, so the dialog stays open with the reason', async () => {
    undos.push(installDirectChatLayout());
    vi.spyOn(useDirectChatStore.getState(), 'sendMessage').mockRejectedValue(new Error('Conversation not found'));
    await expect(layoutServices().forwardToDm('u1', 'x')).rejects.toThrow('Conversation not found');
  });
});
