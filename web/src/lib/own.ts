/**
 * The value under a key that came from outside (a server-given id or type), own properties only: a key such as
 * "__proto__" or "constructor" never reads one of Object.prototype's members.
 */
export const own = <T>(map: Readonly<Record<string, T>>, key: string): T | undefined => (Object.hasOwn(map, key) ? map[key] : undefined);
