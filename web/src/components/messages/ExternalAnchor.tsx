import type { AnchorHTMLAttributes, MouseEvent } from 'react';
import { openOutside } from '../../lib/openOutside';
import { hasDesktopMember } from '../../lib/desktop';
import { safeUrl } from '../../lib/safeUrl';

// A link out of the client. It opens in a new browsing context without
// referrer; in the desktop program, through the system opener. Only http(s)
// addresses become links: anything else renders as its text.

export interface ExternalAnchorProps extends Omit<AnchorHTMLAttributes<HTMLAnchorElement>, 'href' | 'target' | 'rel'> {
  href: string;
}

export function ExternalAnchor({ href, children, onClick, ...rest }: ExternalAnchorProps) {
  const safe = safeUrl(href);
  if (!safe) return <span>{children}</span>;
  const open = (event: MouseEvent<HTMLAnchorElement>) => {
    onClick?.(event);
    if (event.defaultPrevented) return;
    if (hasDesktopMember('openExternal')) {
      event.preventDefault();
      openOutside(safe);
    }
  };
  return (
    <a href={safe} target="_blank" rel="noopener noreferrer" onClick={open} {...rest}>
      {children}
    </a>
  );
}
