import { useState } from 'react';
import { safeUrl } from '../../lib/safeUrl';

/** A round picture of a user, or the first letter of the name when there is none or it fails to load. */
export function Avatar(props: { src?: string | null; name: string; size: number; baseUrl?: string; className?: string }) {
  const { src, name, size, baseUrl, className = '' } = props;
  const [failed, setFailed] = useState(false);
  const url = safeUrl(src, baseUrl);
  const style = { width: size, height: size };
  if (!url || failed) {
    return (
      <span className={`inline-flex items-center justify-center rounded-full bg-bg-hover font-semibold uppercase ${className}`} style={{ ...style, fontSize: size * 0.4 }} aria-hidden>
        {name.trim().charAt(0) || '?'}
      </span>
    );
  }
  return <img src={url} alt="" className={`rounded-full object-cover ${className}`} style={style} onError={() => setFailed(true)} />;
}
