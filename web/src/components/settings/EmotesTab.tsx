import { useEffect, useMemo, useState } from 'react';
import { api } from '../../api/realm';
import { readManifest } from '../../expressions/manifest';
import { safeUrl } from '../../lib/safeUrl';
import { useAuthStore } from '../../auth/store';
import { useServerStore } from '../../realms/store';
import { useSettingsStore } from '../../settings/store';
import { Section } from './kit';
import { PersonalExpressions } from './PersonalExpressions';
import { expressionName } from './personalExpressions';

// The emotes tab: the size emotes are shown at, with a preview from the
// current realm's emotes and the default emoji.

export const EMOTE_SIZES = [24, 32, 48, 64, 96, 128, 256, 512] as const;
export const DEFAULT_PREVIEW_EMOJI = ['😀', '🔥', '✨', '🎉', '😺', '🍎', '🚀', '💫', '🌈', '😎'] as const;

/** The slider's step of a stored size (a size not in the list: the first step). */
export const sizeStep = (size: number): number => Math.max(0, (EMOTE_SIZES as readonly number[]).indexOf(size));
/** The size of a slider step (a step without a size: 128). */
export const sizeAtStep = (step: number): number => (EMOTE_SIZES as readonly number[])[step] ?? 128;

export type PreviewItem = { kind: 'image'; name: string; url: string } | { kind: 'emoji'; name: string; emoji: string };

/** The realm's emotes (animated too) that have an address, then the default emoji. */
export function previewCandidates(manifestReply: unknown, base: string | null): PreviewItem[] {
  const manifest = readManifest(manifestReply);
  const images: PreviewItem[] = [];
  for (const [index, e] of [...manifest.emotes, ...manifest['anim-emotes']].entries()) {
    const url = (e.absolute_url ? safeUrl(e.absolute_url, null) : null) ?? (e.file_url ? safeUrl(e.file_url, base) : null);
    if (url) images.push({ kind: 'image', name: expressionName(e.name) || `emote-${index}`, url });
  }
  return [...images, ...DEFAULT_PREVIEW_EMOJI.map((emoji): PreviewItem => ({ kind: 'emoji', name: emoji, emoji }))];
}

/**
 * Five preview items: realm emotes picked at random without repetition, the
 * rest filled from the default emoji when fewer than five realm emotes exist.
 */
export function pickPreview(candidates: readonly PreviewItem[], random: () => number = Math.random): PreviewItem[] {
  const images = candidates.filter((c) => c.kind === 'image');
  const emoji = candidates.filter((c) => c.kind === 'emoji');
  const shuffle = (list: PreviewItem[]) => {
    const out = [...list];
    for (let i = out.length - 1; i > 0; i -= 1) {
      const j = Math.floor(random() * (i + 1));
      [out[i], out[j]] = [out[j], out[i]];
    }
    return out;
  };
  const chosen = shuffle(images).slice(0, 5);
  return [...chosen, ...shuffle(emoji).slice(0, 5 - chosen.length)];
}

/** Emoji are drawn at 0.7 of the size, between 16 and 48 px. */
export const emojiPx = (size: number): number => Math.min(48, Math.max(16, Math.round(size * 0.7)));

function realmBase(): string | null {
  const auth = useAuthStore.getState();
  return auth.user?.accountType === 'central' ? useServerStore.getState().activeServerUrl : auth.serverUrl;
}

export function EmotesTab() {
  const size = useSettingsStore((s) => s.emoteSizePx);
  const setSize = useSettingsStore((s) => s.setEmoteSizePx);
  const [candidates, setCandidates] = useState<PreviewItem[] | null>(null);
  const [round, setRound] = useState(0);

  useEffect(() => {
    let live = true;
    const base = realmBase();
    const fallback = () => previewCandidates(null, null);
    (base ? api.get('/api/expressions/manifest').then((reply) => previewCandidates(reply, base), fallback) : Promise.resolve(fallback())).then(
      (list) => live && setCandidates(list),
    );
    return () => {
      live = false;
    };
  }, []);

  // a new pick at each change of the size
  const preview = useMemo(() => (candidates ? pickPreview(candidates) : null), [candidates, round]); // eslint-disable-line react-hooks/exhaustive-deps

  return (
    <>
    <Section title="Emote Settings">
      <label className="flex flex-col gap-2 text-sm">
        <span className="font-medium">Emote Preview Size: {size}px</span>
        <input
          type="range"
          min={0}
          max={EMOTE_SIZES.length - 1}
          step={1}
          value={sizeStep(size)}
          list="emote-size-steps"
          onChange={(e) => {
            setSize(sizeAtStep(e.currentTarget.valueAsNumber));
            setRound((r) => r + 1);
          }}
          data-testid="setting-emoteSizePx"
        />
        <span className="flex justify-between text-xs text-text-hint">
          {EMOTE_SIZES.map((n) => (
            <span key={n}>{n}x</span>
          ))}
        </span>
      </label>
      <div className="flex flex-wrap items-end gap-3" data-testid="emote-preview">
        {preview === null ? (
          <span className="text-sm text-text-hint">Loading preview emotes...</span>
        ) : (
          preview.map((item) =>
            item.kind === 'image' ? (
              <img key={item.name + item.url} src={item.url} alt={item.name} title={item.name} style={{ width: size, height: size }} className="object-contain" />
            ) : (
              <span key={item.name} role="img" aria-label={item.name} style={{ fontSize: emojiPx(size) }}>
                {item.emoji}
              </span>
            ),
          )
        )}
      </div>
    </Section>
    <PersonalExpressions />
    </>
  );
}
