// The realm's media routes when the service runs with a media server
// (server.mjs --media-server PORT): the capability and room tokens. A token's
// identity is the member's realm id, the `you` of a voice join. The voice
// controls (POST /__test/voice, lib/voice.mjs) script other answers: a missing
// route, a token request that never answers, a closed port, a bad signature.
import { fail } from './http.mjs';
import { mediaCapability, mediaToken, voiceState } from './voice.mjs';

const HUNG_MS = 60_000;

export function addRealmMediaRoutes(router, requireMember) {
  router.add('GET', '/api/media/capabilities', ({ server }) => {
    if (voiceState(server).controls.capabilityRoute === '404') fail(404, 'Not found');
    return { capability: mediaCapability(server) };
  });

  router.add('POST', '/api/media/token', async (ctx) => {
    const member = await requireMember(ctx);
    const { server } = ctx;
    const mode = voiceState(server).controls.token;
    if (mode === '404') fail(404, 'Not found');
    if (mode === 'hung') {
      await new Promise((resolve) => setTimeout(resolve, HUNG_MS).unref());
      fail(504, 'Token request hung');
    }
    if (!server.media) fail(503, 'Media is not configured');
    const context = ctx.body?.context;
    const channelId = ctx.body?.channelId;
    if (context !== 'voice' && context !== 'theater') fail(400, 'context must be "voice" or "theater"');
    if (channelId === undefined || channelId === null || channelId === '') fail(400, 'channelId is required');
    return mediaToken(server, member, context, String(channelId));
  });

  // WHIP ingress for a native screen-share publisher: a stream key per request, released by its id
  router.add('POST', '/api/media/ingress/whip', async (ctx) => {
    await requireMember(ctx);
    const { server, body } = ctx;
    const context = body?.context;
    if (context !== 'voice' && context !== 'theater') fail(400, 'context must be "voice" or "theater"');
    if (body?.channelId === undefined || body?.channelId === null || body?.channelId === '') fail(400, 'channelId is required');
    const state = voiceState(server);
    state.ingressCount = (state.ingressCount ?? 0) + 1;
    const ingressId = `IN_test_${state.ingressCount}`;
    return {
      ok: true,
      whip: { url: `${server.media?.url ?? 'http://127.0.0.1:0'}/whip`, streamKey: `key-${state.ingressCount}` },
      ingress: { ingressId },
      roomName: `voice:${body.channelId}`,
      simulcast: body?.video?.simulcast === true,
    };
  });
  router.add('POST', '/api/media/ingress/whip/release', async (ctx) => {
    await requireMember(ctx);
    if (typeof ctx.body?.ingressId !== 'string' || !ctx.body.ingressId) fail(400, 'ingressId is required');
    return { ok: true, deleted: true };
  });
}
