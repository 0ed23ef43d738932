import { useEffect, useState } from 'react';
import { useSettingsStore } from '../../settings/store';
import { avatarLetter, avatarSource, isAnimatedAvatar, stillFrame } from './avatarRules';

export interface AvatarProps {
  src?: string | null;
  name: string;
  size: number;
  baseUrl?: string;
  className?: string;
}

/**
 * A user's picture in a square of `size` px. Without a usable source, or once the image failed, the first letter of
 * the name stands in. With animated avatars turned off a GIF shows as a still of its first frame.
 */
export function Avatar({ src, name, size, baseUrl, className = '' }: AvatarProps) {
  const url = avatarSource(src, baseUrl);
  const playGifs = useSettingsStore((s) => s.playGifAvatars);
  const wantsStill = url !== null && !playGifs && isAnimatedAvatar(url);
  const [failed, setFailed] = useState<string | null>(null);
  const [still, setStill] = useState<{ url: string; data: string | null } | null>(null);

  useEffect(() => {
    if (!wantsStill || !url) return;
    let live = true;
    stillFrame(url, size).then(
      (data) => live && setStill({ url, data }),
      () => live && setStill({ url, data: null }),
    );
    return () => {
      live = false;
    };
  }, [wantsStill, url, size]);

  const shown = !url || failed === url ? null : wantsStill ? (still?.url === url ? still.data : null) : url;
  const box = { width: size, height: size, minWidth: size };
  if (!shown) {
    return (
      <span
        role="img"
        aria-label={name}
        data-testid="avatar-fallback"
        className={`inline-flex select-none items-center justify-center overflow-hidden rounded-full bg-indigo-600 font-semibold text-white ${className}`}
        style={{ ...box, fontSize: Math.max(10, Math.round(size * 0.42)) }}
      >
        {avatarLetter(name)}
      </span>
    );
  }
  return <img src={shown} alt={name} width={size} height={size} onError={() => setFailed(url)} className={`rounded-full object-cover ${className}`} style={box} draggable={false} />;
}
