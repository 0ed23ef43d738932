import { useState } from 'react';

/** The author's picture; without one, or once it failed to load, the first letter of the name. */
export function RowAvatar({ url, alt, name, size }: { url: string | null; alt: string; name: string; size: number }) {
  const [failed, setFailed] = useState<string | null>(null);
  if (url && failed !== url) {
    return <img src={url} alt={alt} width={size} height={size} loading="lazy" onError={() => setFailed(url)} className="overflow-hidden rounded-full object-cover" style={{ width: size, height: size }} />;
  }
  return (
    <div aria-hidden className="flex items-center justify-center rounded-full bg-accent-fill font-semibold text-white" style={{ width: size, height: size }} data-testid="row-avatar-letter">
      {name.slice(0, 1).toUpperCase()}
    </div>
  );
}
