import { useEffect, useState } from 'react';
import { lookupGameIcon } from '../../gameActivity';

// A game's icon: the image, contained in its square, or the 🎮 glyph without
// one or once it fails to load.

export function GameIcon({ url, size = 64, className = '' }: { url: string | null | undefined; size?: number; className?: string }) {
  const [failed, setFailed] = useState<string | null>(null);
  if (!url || failed === url) {
    return (
      <span role="img" aria-label="Game" className={`inline-flex items-center justify-center ${className}`} style={{ width: size, height: size, fontSize: size * 0.6, lineHeight: 1 }} data-testid="game-icon">
        🎮
      </span>
    );
  }
  return <img src={url} alt="" width={size} height={size} className={`object-contain ${className}`} style={{ width: size, height: size }} onError={() => setFailed(url)} data-testid="game-icon" />;
}

/** The icon of a game by its title (looked up in the game library, kept an hour); null while unknown. */
export function useGameIconByTitle(title: string | null | undefined): string | null {
  const [found, setFound] = useState<{ title: string; url: string | null } | null>(null);
  useEffect(() => {
    if (!title) return;
    let live = true;
    void lookupGameIcon('title', title).then((url) => live && setFound({ title, url }));
    return () => {
      live = false;
    };
  }, [title]);
  return found && found.title === title ? found.url : null;
}
