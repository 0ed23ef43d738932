import { useTranslation } from 'react-i18next';
import { safeUrl } from '../../lib/safeUrl';
import { MessageText } from '../messages';
import { useAuthStore } from '../../auth/store';
import { useSettingsStore } from '../../settings/store';

// The live preview above the field: the message as it will render, with the
// user's avatar and name, without links or embeds.

export interface PreviewMember {
  id?: unknown;
  username?: unknown;
  displayName?: unknown;
  avatar?: unknown;
  roleColor?: unknown;
}

// the colour lands in a style value: plain hex colours only
const HEX = /^#[0-9a-f]{3,8}$/i;

export function ComposerPreview({ text, members, realmBase }: { text: string; members: readonly PreviewMember[]; realmBase: string | null }) {
  const { t } = useTranslation();
  const on = useSettingsStore((s) => s.zibLabTextPreview);
  const user = useAuthStore((s) => s.user);
  if (!on || !user || text.trim() === '') return null;
  const me = members.find((m) => (m.id !== undefined && String(m.id) === String(user.id)) || m.username === user.username);
  const name = typeof me?.displayName === 'string' && me.displayName ? me.displayName : user.username;
  const colour = typeof me?.roleColor === 'string' && HEX.test(me.roleColor.trim()) ? me.roleColor.trim() : null;
  const avatar = safeUrl(me?.avatar ?? (user as { avatar?: unknown }).avatar, realmBase);
  return (
    <section aria-label={t('settingsContent.composerTextPreviewLabel')} className="mb-1 rounded-lg bg-bg-sidebar px-3 py-2" data-testid="composer-preview">
      <p className="mb-1 text-xs font-semibold uppercase text-text-hint">{t('settingsContent.composerTextPreviewLabel')}</p>
      <div className="flex gap-3">
        {avatar ? (
          <img src={avatar} alt="" width={40} height={40} className="h-10 w-10 shrink-0 rounded-full" />
        ) : (
          <div aria-hidden="true" className="flex h-10 w-10 shrink-0 items-center justify-center rounded-full bg-bg-hover font-semibold">
            {name.slice(0, 1).toUpperCase()}
          </div>
        )}
        <div className="min-w-0 flex-1">
          <span className="font-semibold" style={colour ? { color: colour } : undefined} data-testid="composer-preview-author">
            {name}
          </span>
          <div className="whitespace-pre-wrap break-words" data-testid="composer-preview-text">
            <MessageText text={text} allowLinks={false} allowEmbeds={false} realmBase={realmBase} />
          </div>
        </div>
      </div>
    </section>
  );
}
