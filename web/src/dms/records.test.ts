import { describe, expect, it } from 'vitest';
import { readConversations, readIncoming, retentionLabel, retentionOf, retentionRequestLabel } from './records';

describe('server messages', () => {
  const snake = {
    id: 'm1',
    conversation_id: 'c1',
    sender_id: 'u1',
    recipient_id: 'u2',
    encrypted_payload: '{}',
    message_type: 'user',
    attachments: [{ url: '/a.png', type: 'image/png', thumbnail_url: '/t.png' }, { url: '' }, 'junk'],
    nsfw_tags: [' Gore ', '', 'SPOILER', 3],
    reactions: [{ emoji: '👍', users: ['u2', 'u1'] }, { emoji: '', users: [] }],
    created_at: 1700000000,
    edited_at: 1700000005,
    delivered: true,
    voice_expires_at: 1700003600000,
  };
  const camel = {
    id: 'm1',
    conversationId: 'c1',
    senderId: 'u1',
    recipientId: 'u2',
    encryptedPayload: '{}',
    messageType: 'user',
    attachments: snake.attachments,
    nsfwTags: JSON.stringify(snake.nsfw_tags),
    reactions: snake.reactions,
    createdAt: 1700000000,
    editedAt: 1700000005,
    delivered: true,
    voiceExpiresAt: '1700003600000',
  };

  it.each([
    ['snake case (HTTP)', snake],
    ['camel case (socket)', camel],
  ])('reads %s into one form, times in ms', (_name, raw) => {
    const m = readIncoming(raw, 'u1')!;
    expect(m).toMatchObject({
      id: 'm1',
      conversationId: 'c1',
      senderId: 'u1',
      createdAt: 1700000000000,
      editedAt: 1700000005000,
      voiceExpiresAt: 1700003600000,
      nsfwTags: ['gore', 'spoiler'],
      attachments: [{ url: '/a.png', type: 'image/png', thumbnailUrl: '/t.png' }],
    });
    expect(m.reactions).toEqual([{ emoji: '👍', users: ['u2', 'u1'], count: 2, reacted: true }]);
  });

  it.each([null, 'text', [], { conversation_id: 'c1' }])('answers null for %j', (raw) => {
    expect(readIncoming(raw, 'u1')).toBeNull();
  });

  it('lists conversations with ids only, counts starting at 0', () => {
    const list = readConversations([{ id: 'c1', otherUserId: 'u', retentionDays: 'x', unreadCount: 4 }, { otherUserId: 'u' }, null]);
    expect(list).toHaveLength(1);
    expect(list[0]).toMatchObject({ id: 'c1', unreadCount: 0, retentionDays: null });
  });
});

describe('retention labels', () => {
  it.each([
    [7, '7 days', '7 Days'],
    [30, '30 days', '30 Days'],
    [90, '90 days', '90 Days'],
    [180, '180 days', '180 Days'],
    [365, '1 year', '1 Year'],
    [1825, '5 years', '5 Years'],
    [14, '14 days', '14 Days'],
  ])('%i days reads "%s" and "%s"', (days, label, requestLabel) => {
    expect(retentionLabel(days)).toBe(label);
    expect(retentionRequestLabel(days)).toBe(requestLabel);
  });

  it('counts a conversation without a value as 365', () => {
    expect(retentionOf({ retentionDays: null })).toBe(365);
    expect(retentionOf({ retentionDays: 30 })).toBe(30);
  });
});
