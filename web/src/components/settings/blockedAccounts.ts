import { displayNameOf, nicknameOf, type BlockedPerson } from '../../people';

// The rows of "Blocked Accounts": each blocked person once, named from what
// this session knows of any of their ids.

/** Someone the session knows: a realm member, a friend or the other side of a direct conversation. */
export interface KnownPerson {
  username: string;
  displayName?: string | null;
}

export interface NameSources {
  /** realm members by realm id */
  members: ReadonlyMap<string, KnownPerson>;
  friends: ReadonlyArray<{ id: string; username: string }>;
  conversations: ReadonlyArray<{ otherUserId?: string; otherUsername?: string }>;
}

export interface BlockedRow extends BlockedPerson {
  name: string;
}

function known(ids: readonly string[], sources: NameSources): { id: string; person: KnownPerson } | null {
  for (const id of ids) {
    const member = sources.members.get(id);
    if (member) return { id, person: member };
  }
  for (const id of ids) {
    const friend = sources.friends.find((f) => f.id === id);
    if (friend) return { id, person: friend };
  }
  for (const id of ids) {
    const conversation = sources.conversations.find((c) => c.otherUserId === id && c.otherUsername);
    if (conversation) return { id, person: { username: conversation.otherUsername! } };
  }
  return null;
}

/** The person's name (nickname, display name, username), else a nickname given to one of the ids, else the id. */
export function blockedRows(people: readonly BlockedPerson[], sources: NameSources): BlockedRow[] {
  return people.map((p) => {
    const found = known(p.ids, sources);
    if (found) return { ...p, name: displayNameOf(found.id, found.person.username, found.person.displayName) };
    const nickname = p.ids.map(nicknameOf).find((n) => n !== undefined && n.trim() !== '');
    return { ...p, name: nickname ?? p.id };
  });
}
