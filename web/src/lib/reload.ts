// A reload that bypasses every cache: unregister the service workers, empty
// cache storage, then load the page again with a fresh "_v" query. Each
// clean-up step may fail on its own; the reload happens regardless.

export async function clearCachesAndReload(now: () => number = Date.now): Promise<void> {
  try {
    const registrations = (await navigator.serviceWorker?.getRegistrations()) ?? [];
    await Promise.all(registrations.map((r) => r.unregister().catch(() => false)));
  } catch {
    // no service workers here
  }
  try {
    if (typeof caches !== 'undefined') {
      const names = await caches.keys();
      await Promise.all(names.map((n) => caches.delete(n).catch(() => false)));
    }
  } catch {
    // no cache storage here
  }
  window.location.href = reloadUrlOf(window.location.href, now());
}

/** The page's address with its query replaced by `_v` = `time` and no fragment. */
export function reloadUrlOf(href: string, time: number): string {
  const url = new URL(href);
  url.search = `?_v=${time}`;
  url.hash = '';
  return url.toString();
}
