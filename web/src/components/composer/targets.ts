// Reply and forward targets of the composer: at most one of the two at a time.

export interface TargetMessage {
  id: string | number;
  username?: string | null;
  display_name?: string | null;
  content?: string | null;
}

export interface Targets {
  reply: TargetMessage | null;
  forward: TargetMessage | null;
}

export const NO_TARGETS: Targets = { reply: null, forward: null };

/** Sets the target of `kind`, or clears it when the same message is picked again; the other kind is cleared. */
export function toggleTarget(current: Targets, kind: keyof Targets, message: TargetMessage): Targets {
  const same = current[kind] !== null && String(current[kind]!.id) === String(message.id);
  return { ...NO_TARGETS, [kind]: same ? null : message };
}

/** The message of a "message:reply" / "message:forward" event detail ({message}), or null. */
export function targetOf(detail: unknown): TargetMessage | null {
  const message = typeof detail === 'object' && detail !== null ? (detail as { message?: unknown }).message : undefined;
  if (typeof message !== 'object' || message === null) return null;
  const id = (message as { id?: unknown }).id;
  return typeof id === 'string' || typeof id === 'number' ? (message as TargetMessage) : null;
}

export function replyBanner(message: TargetMessage): string {
  const chars = [...(message.content ?? '')];
  const text = chars.length > 50 ? `${chars.slice(0, 50).join('')}...` : chars.join('');
  return `Replying to ${message.username ?? ''}: ${text}`;
}

export const forwardBanner = (message: TargetMessage): string => `Forwarding from ${message.username ?? ''}`;
