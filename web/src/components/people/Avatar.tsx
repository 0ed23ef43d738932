import { safeUrl } from '../../lib/safeUrl';

/** A user's picture, or the first letter of the name without one. */
export function Avatar(props: { src?: string | null; name: string; size: number; baseUrl?: string; className?: string }) {
  const { src, name, size, baseUrl, className = '' } = props;
  const url = safeUrl(src, baseUrl ?? null);
  const box = { width: size, height: size };
  if (url) return <img src={url} alt="" style={box} className={`shrink-0 rounded-full object-cover ${className}`} />;
  return (
    <span aria-hidden style={{ ...box, fontSize: Math.round(size * 0.45) }} className={`flex shrink-0 items-center justify-center rounded-full bg-accent text-white ${className}`}>
      {name.trim().charAt(0).toUpperCase() || '?'}
    </span>
  );
}
