// The central game library as the client reads it: a game looked up by
// process name or title (any letter case) answers its store app id and icon
// variants; an unknown one answers an empty record.
// POST /__test/game-library {games: [{title, processNames, steamAppId, iconVariants}], fail}: the games it knows,
// and whether lookups fail (500).
import { fail } from './http.mjs';

export const gameLibraryData = () => ({ gameLibrary: { games: [], fail: false } });

export function addGameLibraryRoutes(router) {
  router.add('GET', '/api/gamelibrary/games/lookup', ({ query, server }) => {
    const library = server.data.gameLibrary;
    if (library.fail) fail(500, 'Game library unavailable');
    const process = query.get('process')?.toLowerCase() ?? null;
    const title = query.get('title')?.toLowerCase() ?? null;
    const game = library.games.find(
      (g) => (process !== null && (g.processNames ?? []).some((n) => n.toLowerCase() === process)) || (title !== null && String(g.title).toLowerCase() === title),
    );
    return game ? { title: game.title, steamAppId: game.steamAppId ?? null, iconVariants: game.iconVariants ?? {} } : {};
  });
}

export function addGameLibraryControlRoutes(router, server) {
  router.add('POST', '/__test/game-library', ({ body }) => {
    const library = server.data.gameLibrary;
    if (Array.isArray(body?.games)) library.games = body.games;
    if (typeof body?.fail === 'boolean') library.fail = body.fail;
    return { games: library.games.length, fail: library.fail };
  });
}
