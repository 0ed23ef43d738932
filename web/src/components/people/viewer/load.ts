import { readFailure } from '../../../api/errors';
import { mergeProfiles, normaliseProfile, type UserProfile } from '../../../people';

// Which server a profile is read from, and in what order.

export interface ServerPort {
  get: (path: string) => Promise<unknown>;
}

export interface LoadContext {
  /** A realm is in view (server mode). */
  realmActive: boolean;
  /** The user has a central session. */
  centralSession: boolean;
  /** The central id when the opener knew it. */
  knownCentralId?: string | null;
  /** Show the central profile even with a realm in view ("View Main Profile"). */
  forceCentral?: boolean;
}

export interface LoadedProfile {
  profile: UserProfile;
  /** The server the profile came from (its pictures resolve against it). */
  source: 'central' | 'realm';
  /** The central profile, when one was read (its banner stands in for a failing realm banner). */
  central: UserProfile | null;
}

const profilePath = (id: string) => `/api/profile/${encodeURIComponent(id)}`;

async function read(port: ServerPort, id: string, kind: 'local' | 'central' = 'local'): Promise<UserProfile> {
  const profile = normaliseProfile(await port.get(profilePath(id)), kind);
  if (!profile) throw new Error('Failed to load profile');
  return profile;
}

/** Loads the profile the viewer shows for `userId`; throws the server's failure. */
export async function loadViewerProfile(userId: string, ctx: LoadContext, central: ServerPort, realm: ServerPort): Promise<LoadedProfile> {
  const centralMode = ctx.centralSession && (!ctx.realmActive || ctx.forceCentral === true);
  if (centralMode) {
    const firstId = ctx.knownCentralId || userId;
    try {
      const profile = await read(central, firstId, 'central');
      return { profile, source: 'central', central: profile };
    } catch (err) {
      if (readFailure(err).status !== 404) throw err;
      // the id may be a realm id: the realm profile names the central one
      let realmProfile: UserProfile;
      try {
        realmProfile = await read(realm, userId);
      } catch {
        throw err;
      }
      const centralId = realmProfile.centralId;
      if (!centralId || centralId === firstId) throw err;
      const profile = await read(central, centralId, 'central');
      return { profile, source: 'central', central: profile };
    }
  }
  const profile = await read(realm, userId);
  if (profile.accountType !== 'central' || !ctx.centralSession) return { profile, source: 'realm', central: null };
  const centralId = profile.centralId || ctx.knownCentralId;
  if (!centralId) return { profile, source: 'realm', central: null };
  try {
    const centralProfile = await read(central, centralId, 'central');
    return { profile: mergeProfiles(profile, centralProfile), source: 'realm', central: centralProfile };
  } catch {
    return { profile, source: 'realm', central: null };
  }
}
