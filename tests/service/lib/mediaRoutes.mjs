// The realm's media routes when the service runs with a media server
// (server.mjs --media-server PORT): the capability and room tokens. A token's
// identity is the member's realm id, the `you` of a voice join.
import { fail } from './http.mjs';

export function addRealmMediaRoutes(router, requireMember) {
  router.add('GET', '/api/media/capabilities', ({ server }) => {
    const media = server.media;
    return {
      capability: {
        enabled: Boolean(media),
        configured: Boolean(media),
        contexts: media ? ['voice', 'theater'] : [],
        publicUrl: media?.url ?? null,
        liveKitFallbackContexts: [],
        ingress: null,
      },
    };
  });

  router.add('POST', '/api/media/token', async (ctx) => {
    const member = await requireMember(ctx);
    const media = ctx.server.media;
    if (!media) fail(503, 'Media is not configured');
    const context = ctx.body?.context;
    const channelId = ctx.body?.channelId;
    if (context !== 'voice' && context !== 'theater') fail(400, 'context must be "voice" or "theater"');
    if (channelId === undefined || channelId === null || channelId === '') fail(400, 'channelId is required');
    const roomName = `${context}:${channelId}`;
    const identity = String(member.id);
    return {
      ok: true,
      token: await media.token({ identity, room: roomName, name: member.username }),
      url: media.url,
      roomName,
      identity,
      publishSources: ['microphone', 'camera', 'screen_share', 'screen_share_audio'],
    };
  });
}
