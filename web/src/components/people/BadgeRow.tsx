import { useEffect, useState } from 'react';
import { badgeBackgroundPath, badgeImagePath, badgeRow, type BadgeGlyph, type RowBadge } from '../../people';

const GLYPH_TEXT: Record<BadgeGlyph, string> = { heart: '♥', calendar: '📅', crown: '👑', shield: '🛡', gem: '💎', sparkles: '✨', star: '★', bot: '🤖', globe: '🌐' };

const TONE_CLASSES: Record<RowBadge['tone'], string> = {
  neutral: 'bg-bg-hover text-text-secondary',
  accent: 'bg-accent/20 text-accent-ink',
  gold: 'bg-yellow-500/20 text-yellow-300',
  blue: 'bg-blue-500/20 text-blue-300',
  green: 'bg-green-500/20 text-green-300',
  pink: 'bg-pink-500/20 text-pink-300',
  purple: 'bg-purple-500/20 text-purple-300',
};

/** One badge: its image when it has one (opening the preview), else a tinted chip with its glyph. */
export function BadgeChip({ badge, onPreview }: { badge: RowBadge; onPreview?: (badge: RowBadge) => void }) {
  if (badge.image) {
    return (
      <button type="button" title={badge.description} aria-label={badge.label} data-testid="profile-badge" onClick={() => onPreview?.(badge)} className="rounded">
        <img src={badgeImagePath(badge.image)} alt={badge.label} width={22} height={22} draggable={false} />
      </button>
    );
  }
  return (
    <span title={badge.description} data-testid="profile-badge" className={`inline-flex items-center gap-1 rounded px-1.5 py-0.5 text-[11px] font-semibold ${TONE_CLASSES[badge.tone]}`}>
      <span aria-hidden>{GLYPH_TEXT[badge.glyph]}</span>
      {badge.label}
    </span>
  );
}

/** A badge's image large over its background, with its label and description. */
export function BadgePreview({ badge, onClose }: { badge: RowBadge; onClose: () => void }) {
  const [closing, setClosing] = useState(false);
  const [background, setBackground] = useState(badge.image ? badgeBackgroundPath(badge.image) : null);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => e.key === 'Escape' && setClosing(true);
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);
  useEffect(() => {
    if (!closing) return;
    const t = setTimeout(onClose, 150);
    return () => clearTimeout(t);
  }, [closing, onClose]);
  if (!badge.image) return null;
  return (
    <div role="dialog" aria-label={badge.label} data-testid="badge-preview" className={`fixed inset-0 z-[60] flex items-center justify-center bg-black/70 transition-opacity duration-150 ${closing ? 'opacity-0' : 'opacity-100'}`} onClick={() => setClosing(true)}>
      <div className="flex flex-col items-center gap-3 rounded-lg bg-bg-elevated p-6" onClick={(e) => e.stopPropagation()}>
        <div className="relative h-48 w-48">
          {background && <img src={background} alt="" className="absolute inset-0 h-full w-full object-contain" onError={() => setBackground(badgeImagePath(badge.image!))} />}
          <img src={badgeImagePath(badge.image)} alt={badge.label} className="absolute inset-8 h-32 w-32 object-contain" />
        </div>
        <div className="text-lg font-bold">{badge.label}</div>
        <div className="text-sm text-text-secondary">{badge.description}</div>
        <button type="button" aria-label="Close badge preview" onClick={() => setClosing(true)} className="rounded bg-bg-hover px-3 py-1 text-sm">
          Close
        </button>
      </div>
    </div>
  );
}

/** The badge row of a profile header. */
export function BadgeRow({ profile }: { profile: Parameters<typeof badgeRow>[0] }) {
  const [preview, setPreview] = useState<RowBadge | null>(null);
  const badges = badgeRow(profile);
  if (!badges.length) return null;
  return (
    <div className="flex flex-wrap items-center gap-1" data-testid="badge-row">
      {badges.map((b) => (
        <BadgeChip key={b.id} badge={b} onPreview={setPreview} />
      ))}
      {preview && <BadgePreview badge={preview} onClose={() => setPreview(null)} />}
    </div>
  );
}
