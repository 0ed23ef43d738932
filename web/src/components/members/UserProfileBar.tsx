import type { ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { showSplashMessage } from '../../layout/splash';
import { useCallStore } from '../../calls/store';
import { UpdateStrip } from '../desktop';
import { statusOf } from '../../members/member';
import { displayNameOf } from '../../people/displayName';
import { useAuthStore } from '../../auth/store';
import { useUIStore } from '../../layout/store';
import { useTheaterStore } from '../../theater/store';
import { useVoiceStore } from '../../voice/store';
import { Avatar } from '../people';
import { dotClassOf } from './MemberRow';

// The user's bar at the bottom of the sidebar: the panels of what the user is
// in (status panels, the docked control bar) and the desktop update strip
// (only with the program's updater) above the row with the avatar (ringed
// while muted or deafened in a call, voice or theater channel), name with
// status dot, the account kind, and the buttons for settings, friends,
// privacy and signing out.

type RingState = 'deafened' | 'muted' | 'on' | null;
const RING_CLASS: Record<string, string> = { deafened: 'ring-2 ring-warning', muted: 'ring-2 ring-danger' };

/** Deafened (warning) before muted (danger): the active call's state, else the voice channel's, else the theater's. */
function useMediaRing(): RingState {
  const call = useCallStore((s): RingState => (s.activeDMCall?.status === 'active' || s.activeGroupCall !== null ? (s.isDeafened ? 'deafened' : s.isMuted ? 'muted' : 'on') : null));
  const voice = useVoiceStore((s): RingState => (s.activeChannelId ? (s.selfDeafened ? 'deafened' : s.selfMuted ? 'muted' : 'on') : null));
  const theater = useTheaterStore((s): RingState => (s.activeChannelId ? (s.selfDeafened ? 'deafened' : 'on') : null));
  return call ?? voice ?? theater;
}

export function UserProfileBar({ friendRequests = 0, panels }: { friendRequests?: number; panels?: ReactNode }) {
  const user = useAuthStore((s) => s.user);
  const serverUrl = useAuthStore((s) => s.serverUrl);
  const ring = useMediaRing();
  const { t } = useTranslation();
  if (!user) return null;
  const open = (id: string) => useUIStore.getState().openModal(id);
  const central = user.accountType === 'central';
  const status = typeof user.status === 'string' && user.status.trim() !== '' ? user.status : 'online';
  const name = displayNameOf(String(user.id), user.username, user.displayName);
  const icon = 'rounded px-1.5 py-1 text-text-secondary hover:bg-bg-hover hover:text-text-primary';
  return (
    <div className="flex min-w-0 flex-1 flex-col" data-debug="User Profile Bar" data-testid="user-profile-bar">
      {panels}
      <UpdateStrip onSplash={showSplashMessage} />
      <div className="flex h-[52px] min-w-0 shrink-0 items-center gap-2 px-2">
        <span className="relative shrink-0" data-testid="own-avatar" data-ring={ring ?? 'none'}>
          <Avatar src={user.avatar} name={name} size={32} className={ring ? (RING_CLASS[ring] ?? '') : ''} />
          <span className={`absolute -bottom-0.5 -right-0.5 h-3 w-3 rounded-full border-2 border-bg-deepest ${dotClassOf(statusOf(status))}`} title={status} data-testid="own-status-dot" />
        </span>
        <button type="button" className="flex min-w-0 flex-1 flex-col rounded px-1 text-left hover:bg-bg-hover" title={t('nav.profileSettings')} onClick={() => open('profileSettings')}>
          <span className="sr-only">Profile</span>
          <span className="truncate font-semibold" data-testid="signed-in-user">
            {name}
          </span>
          <span className="truncate text-xs text-text-hint">{central ? 'Central Account' : 'Local Account'}</span>
        </button>
        <span hidden data-testid="signed-in-kind">
          {central ? 'central' : `local ${serverUrl ?? ''}`}
        </span>
        {central && (
          <button type="button" className={`${icon} relative`} title="Friends" aria-label="Friends" onClick={() => open('friends')}>
            👥
            {friendRequests > 0 && (
              <span className="absolute -right-1 -top-1 rounded-full bg-danger-fill px-1 text-[10px] text-white" data-testid="friend-request-count">
                {friendRequests}
              </span>
            )}
          </button>
        )}
        <button type="button" className={icon} title="Privacy Summary" aria-label="Privacy Summary" onClick={() => open('privacySummary')}>
          🛡
        </button>
        <button type="button" className={icon} title="Log Out" aria-label="Log Out" onClick={() => open('confirmLogout')}>
          ⎋
        </button>
      </div>
    </div>
  );
}
