import { create } from 'zustand';
import { own } from '../lib/own';

// Who is typing in the channels of the realm in view. A name goes away on
// its own 3 s after its last "typing" signal.

export const TYPING_EXPIRY_MS = 3_000;

interface TypingState {
  typingByChannel: Record<string, readonly string[]>;
  setTyping: (channelId: string, username: string, typing: boolean) => void;
  reset: () => void;
}

const expiries = new Map<string, ReturnType<typeof setTimeout>>();

export const useTypingStore = create<TypingState>()((set, get) => ({
  typingByChannel: {},
  setTyping: (channelId, username, typing) => {
    const key = `${channelId}\u0000${username}`;
    const t = expiries.get(key);
    if (t !== undefined) clearTimeout(t);
    expiries.delete(key);
    const names = own(get().typingByChannel, channelId) ?? [];
    if (typing) {
      expiries.set(
        key,
        setTimeout(() => get().setTyping(channelId, username, false), TYPING_EXPIRY_MS),
      );
      if (!names.includes(username)) set((s) => ({ typingByChannel: { ...s.typingByChannel, [channelId]: [...names, username] } }));
      return;
    }
    if (names.includes(username)) set((s) => ({ typingByChannel: { ...s.typingByChannel, [channelId]: names.filter((n) => n !== username) } }));
  },
  reset: () => {
    for (const t of expiries.values()) clearTimeout(t);
    expiries.clear();
    set({ typingByChannel: {} });
  },
}));

/** The line under the list, ignoring the user's own name; null when nobody types. */
export function typingText(names: readonly string[], own: string | null): string | null {
  const others = names.filter((n) => n !== own);
  if (others.length === 0) return null;
  if (others.length === 1) return `${others[0]} is typing...`;
  if (others.length === 2) return `${others[0]} and ${others[1]} are typing...`;
  return 'Several people are typing...';
}
