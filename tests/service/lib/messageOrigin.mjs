// Where a sent message comes from: the message it replies to and the message
// it forwards, as the realm adds them to the record it broadcasts.

/**
 * `reply_to` {id, username, content} for a known `replyToId`, and for a known
 * `forwardFromId` the forwarded message's author, channel name and time.
 * `find(id)` answers a stored message or null; `channels` is the channel list.
 */
export function originFields(payload, find, channels) {
  const out = {};
  const replied = typeof payload?.replyToId === 'string' && payload.replyToId ? find(payload.replyToId) : null;
  if (replied) out.reply_to = { id: replied.id, username: replied.username, content: replied.content };
  const forwarded = typeof payload?.forwardFromId === 'string' && payload.forwardFromId ? find(payload.forwardFromId) : null;
  if (forwarded) {
    out.forward_from_user = forwarded.username;
    out.forward_from_channel = channels.find((c) => c.id === forwarded.channel_id)?.name ?? null;
    out.forward_from_at = forwarded.created_at;
  }
  return out;
}
