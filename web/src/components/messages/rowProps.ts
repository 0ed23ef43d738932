// Whether a memoised row draws again: the comparison of its props.

type Comparers<P> = { [K in keyof P]?: (a: P[K], b: P[K]) => boolean };

/**
 * Whether a memoised component's props are the same: every prop the same value, but the props in `special` compared
 * their own way (a message by what its row shows).
 */
export function sameProps<P extends object>(special: Comparers<P>) {
  return (a: P, b: P): boolean => {
    const keys = Object.keys(a) as (keyof P)[];
    if (keys.length !== Object.keys(b).length) return false;
    return keys.every((key) => (special[key] ?? Object.is)(a[key], b[key]));
  };
}
