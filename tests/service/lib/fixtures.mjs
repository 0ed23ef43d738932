// The data every test starts from. Tests add to it with POST /__test/seed.

/** The authenticator code the central server accepts for every account. */
export const TOTP_CODE = '123456';

/** The code of the authenticator secret an account changes to (and, changing again, back from). */
export const NEXT_TOTP_CODE = '246810';

export const CENTRAL_USER = {
  id: 'c-1001',
  username: 'alice',
  // One unused backup code (64 hex digits) in place of an authenticator code.
  backupCodes: ['5f2b8c1e9a7d4036b1e2c3d4a5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718'],
  syncKey: 'b6c1d0e5f4a3928170ffeeddccbbaa99887766554433221100a1b2c3d4e5f607',
};

/** Two more central accounts, for what takes two people (friends, requests). */
export const CENTRAL_PEERS = [
  { id: 'c-1002', username: 'bob', syncKey: 'c7d2e1f6a5b4039281ffeeddccbbaa99887766554433221100b2c3d4e5f60718' },
  { id: 'c-1003', username: 'carol', syncKey: 'd8e3f2a7b6c5140392ffeeddccbbaa99887766554433221100c3d4e5f6071829' },
];

export const REALM_USERS = [
  { id: 1, username: 'owner', password: 'owner-pass', role: 'owner', isOwner: true },
  { id: 2, username: 'bob', password: 'bob-pass1', role: 'member', isOwner: false },
];

/** Permission bits: all 49 for owners, a plain member's set (bits 0-15: view, read, send, attach, react, voice ...) otherwise. */
export const ALL_PERMISSIONS = 2 ** 49 - 1;
export const MEMBER_PERMISSIONS = 0xffff;

/** The server-side content and social preferences every new account starts with. */
export function defaultPreferences() {
  return {
    allowNsfw: false,
    nsfwLewds: false,
    nsfwBlood: false,
    nsfwGore: false,
    dmFilter: 'non-friends',
    allowDms: true,
    frEveryone: true,
    frFriendOfFriends: true,
    frServerMembers: true,
  };
}

export const PREFERENCE_KINDS = {
  allowNsfw: 'boolean',
  nsfwLewds: 'boolean',
  nsfwBlood: 'boolean',
  nsfwGore: 'boolean',
  dmFilter: ['all', 'non-friends', 'none'],
  allowDms: 'boolean',
  frEveryone: 'boolean',
  frFriendOfFriends: 'boolean',
  frServerMembers: 'boolean',
};

export function realmInfo(index) {
  return {
    name: index === 0 ? 'Test Realm' : `Test Realm ${index + 1}`,
    description: 'A realm of the local test service',
    serverIcon: null,
    serverBanner: null,
    mode: 'mixed',
    registrationOpen: true,
    mentionAlias: '@everyone',
    welcomeBoardEnabled: false,
    mediaMaxMb: 25,
    version: '1.8.1',
    secureMode: { enabled: false, locked: false },
  };
}

/** The update channel catalogue of the central server. */
export const UPDATE_CHANNELS = {
  defaultChannel: 'stable',
  channels: [
    { id: 'stable', label: 'Stable', description: 'Tested releases.', prerelease: false, channelFile: 'latest', available: true },
    { id: 'beta', label: 'Beta', description: 'Early builds of the next release.', prerelease: true, channelFile: 'beta', available: true },
  ],
  updatedAt: 1767225600,
};
