import { Fragment, type MouseEvent } from 'react';
import { parseInviteLink } from '../../../markup/inviteRules';
import { safeUrl } from '../../../lib/safeUrl';
import { useUIStore } from '../../../layout/store';

const LINK = /(https?:\/\/\S+)/gi;

/** Splits a bio into text and http(s) runs. */
export function bioParts(text: string): Array<{ text: string; url: string | null }> {
  return text.split(LINK).filter((part) => part !== '').map((part) => ({ text: part, url: /^https?:\/\//i.test(part) ? safeUrl(part) : null }));
}

/** Opens a bio link: the client's own invite links inside, others through the external-link dialog. */
export function openBioLink(url: string): void {
  const invite = parseInviteLink(url);
  if (invite) useUIStore.getState().openModal('inviteEmbed', { code: invite.code, url: invite.canonical });
  else useUIStore.getState().openModal('externalLink', { url });
}

/** A bio's text with its links as buttons (never live anchors); `needsModifier` opens them only with Ctrl or Cmd. */
export function BioText({ text, needsModifier = false }: { text: string; needsModifier?: boolean }) {
  return (
    <>
      {bioParts(text).map((part, i) =>
        part.url ? (
          <button
            key={i}
            type="button"
            className="break-all text-left text-accent-ink hover:underline"
            onClick={(e: MouseEvent) => {
              if (needsModifier && !(e.ctrlKey || e.metaKey)) return;
              e.stopPropagation();
              openBioLink(part.url!);
            }}
          >
            {part.text}
          </button>
        ) : (
          <Fragment key={i}>{part.text}</Fragment>
        ),
      )}
    </>
  );
}
