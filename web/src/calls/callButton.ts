// The conversation header's "Start audio call" button, as a rule over what the
// call service knows; the button shows once a call service registers.

export interface CallButtonInput {
  /** the other user's presence; missing or "invisible" counts as offline */
  otherStatus: string | null | undefined;
  /** a call with this user is active or ringing */
  callWithUser: boolean;
  /** either side has blocked the other */
  blocked: boolean;
  /** the last ended direct call was with this user */
  lastEndedWithUser: boolean;
}

export type CallButton =
  | { kind: 'hidden' }
  | { kind: 'disabled'; title: 'User is offline' }
  /** shown, but a press does nothing */
  | { kind: 'inert' }
  | { kind: 'rejoin' }
  /** opens "Choose Call Privacy Mode" */
  | { kind: 'choose-mode' };

export function callButton({ otherStatus, callWithUser, blocked, lastEndedWithUser }: CallButtonInput): CallButton {
  if (callWithUser) return { kind: 'hidden' };
  if (!otherStatus || otherStatus === 'invisible') return { kind: 'disabled', title: 'User is offline' };
  if (blocked) return { kind: 'inert' };
  return lastEndedWithUser ? { kind: 'rejoin' } : { kind: 'choose-mode' };
}
