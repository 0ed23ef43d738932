import { BadgeCheck, Smartphone } from 'lucide-react';
import { memo } from 'react';
import type { MemberEntry } from '../../members/groups';
import { statusOf } from '../../members/member';
import { displayNameOf } from '../../people/displayName';
import { roleIconSource, roleNameStyle } from '../messages';
import { Avatar } from '../people';
import { PresenceLine } from './PresenceLine';

// One member of the list: avatar, status marks, crown and bot mark, the name
// in its role style, the role icon, the verified mark and the presence line.

const DOT_CLASS: Readonly<Record<string, string>> = {
  online: 'bg-success',
  away: 'bg-warning',
  sleeping: 'bg-accent',
  invisible: 'bg-text-muted',
};

export const dotClassOf = (status: string): string => (Object.hasOwn(DOT_CLASS, status) ? DOT_CLASS[status] : DOT_CLASS.online);

export const MemberRow = memo(function MemberRow({ entry, realmBase, onMenu }: { entry: MemberEntry; realmBase: string | null; onMenu: (e: React.MouseEvent, entry: MemberEntry) => void }) {
  const status = entry.offline ? 'invisible' : statusOf(entry.status);
  const clients = Array.isArray(entry.clients) ? entry.clients : null;
  const desktopDot = entry.offline || clients === null || clients.includes('desktop');
  const mobile = !entry.offline && clients !== null && clients.includes('mobile');
  const style = roleNameStyle(entry.roleColor, entry.roleStyleType, entry.roleStyleColors);
  const icon = typeof entry.roleIcon === 'string' && entry.roleIcon.trim() !== '' ? entry.roleIcon : null;
  const iconSrc = icon ? roleIconSource(icon, realmBase) : null;
  const name = displayNameOf(entry.id, entry.username, entry.displayName);
  return (
    <div
      className={`flex h-full items-center gap-2 rounded px-2 hover:bg-bg-hover ${entry.offline ? 'text-text-hint' : ''}`}
      data-testid="member-row"
      data-member-id={entry.id}
      data-status={status}
      onContextMenu={(e) => onMenu(e, entry)}
    >
      <span className="relative shrink-0">
        <Avatar src={entry.avatar} name={name} size={32} baseUrl={realmBase ?? undefined} className={entry.offline || status === 'invisible' ? 'grayscale' : ''} />
        {desktopDot && (
          <span
            className={`absolute -bottom-0.5 -right-0.5 h-3 w-3 rounded-full border-2 border-bg-sidebar ${dotClassOf(status)}`}
            title={entry.offline ? 'offline' : `${status} (desktop)`}
            data-testid="status-dot"
          />
        )}
      </span>
      <span className="flex min-w-0 flex-1 flex-col justify-center">
        <span className="flex min-w-0 items-center gap-1 text-sm">
          {entry.isOwner && (
            <span title="Owner" style={style.colour ? { color: style.colour } : undefined}>
              ♛
            </span>
          )}
          {entry.isBot && <span className="rounded bg-accent-fill px-1 text-[10px] text-white">BOT</span>}
          <span className={`truncate font-medium ${style.className ?? ''}`} style={style.style} data-testid="member-name">
            {name}
          </span>
          {icon &&
            (iconSrc ? (
              <img src={iconSrc} alt="" width={14} height={14} loading="lazy" data-testid="role-icon" />
            ) : (
              <span aria-hidden data-testid="role-icon">
                {icon}
              </span>
            ))}
          {entry.accountType === 'central' && entry.verified && !entry.isBot && (
            <span title="Verified Central Account" className="text-accent-ink">
              <BadgeCheck size={12} aria-hidden />
            </span>
          )}
          {mobile && (
            <span title={`${status} (mobile)`} className={status === 'online' ? 'text-success' : status === 'away' ? 'text-warning' : 'text-text-hint'} data-testid="mobile-mark">
              <Smartphone size={12} aria-hidden />
            </span>
          )}
        </span>
        {!entry.offline && <PresenceLine presence={entry} />}
      </span>
    </div>
  );
});
