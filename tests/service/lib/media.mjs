// Link previews and files: the realm's and the central server's
// GET /api/embeds, a stand-in for the outside oEmbed proxy (GET /oembed on the
// central listener), and the realm's static media under "/uploads/" (a PNG
// image, a WebM video and a short WAV clip, plus expression images).
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { crc32, deflateSync } from 'node:zlib';
import { fail } from './http.mjs';
import { Reply } from './listener.mjs';

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'ascii');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])) >>> 0, 0);
  return Buffer.concat([head, data, crc]);
}

/** A width x height RGB PNG filled with one colour. */
export function pngImage(width, height, [r, g, b]) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8); // 8-bit RGB
  const row = Buffer.alloc(1 + width * 3);
  for (let x = 0; x < width; x++) row.set([r, g, b], 1 + x * 3);
  const raw = Buffer.concat(Array.from({ length: height }, () => row));
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(raw)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

/** A mono 16-bit WAV: a tone that swells and fades, so its waveform is not flat. */
export function wavClip(seconds = 0.6, rate = 8000, hz = 440) {
  const count = Math.round(seconds * rate);
  const data = Buffer.alloc(count * 2);
  for (let i = 0; i < count; i++) {
    const envelope = Math.sin((Math.PI * i) / count);
    data.writeInt16LE(Math.round(envelope * 0.6 * 32767 * Math.sin((2 * Math.PI * hz * i) / rate)), i * 2);
  }
  const head = Buffer.alloc(44);
  head.write('RIFF', 0, 'ascii');
  head.writeUInt32LE(36 + data.length, 4);
  head.write('WAVEfmt ', 8, 'ascii');
  head.writeUInt32LE(16, 16);
  head.writeUInt16LE(1, 20); // PCM
  head.writeUInt16LE(1, 22); // mono
  head.writeUInt32LE(rate, 24);
  head.writeUInt32LE(rate * 2, 28);
  head.writeUInt16LE(2, 32);
  head.writeUInt16LE(16, 34);
  head.write('data', 36, 'ascii');
  head.writeUInt32LE(data.length, 40);
  return Buffer.concat([head, data]);
}

const FIXTURES = fileURLToPath(new URL('../fixtures/', import.meta.url));

/** The files every realm serves, by name. */
export const UPLOADS = {
  'image.png': { type: 'image/png', body: pngImage(64, 48, [40, 120, 220]) },
  'spoiler.png': { type: 'image/png', body: pngImage(64, 48, [220, 60, 60]) },
  'clip.webm': { type: 'video/webm', body: readFileSync(`${FIXTURES}clip.webm`) },
  'voice.wav': { type: 'audio/wav', body: wavClip() },
};

const EXPRESSION_IMAGE = { type: 'image/png', body: pngImage(32, 32, [250, 200, 40]) };

function file({ type, body }) {
  // no caching: a copy fetched without an Origin must not answer a later CORS request
  return new Reply(200, body, { 'Content-Type': type, 'Cache-Control': 'no-store', Vary: 'Origin' });
}

/** Previews and fixtures set by POST /__test/embeds; kept in the server's data, so a reset forgets them. */
const store = (server) => (server.data.linkPreviews ??= { embeds: {}, oembed: {} });

/** GET /api/embeds?url=: the preview set for that address, else 404. */
export function addEmbedRoutes(router) {
  router.add('GET', '/api/embeds', ({ query, server }) => {
    const url = query.get('url');
    if (!url) fail(400, 'url is required');
    const embed = store(server).embeds[url];
    if (!embed) fail(404, 'No preview available');
    return { embed };
  });
}

/** The outside oEmbed proxy's stand-in: GET /oembed?url= answers what was set for the address, else 404. */
export function addOembedStandIn(router) {
  router.add('GET', '/oembed', ({ query, server }) => {
    const reply = store(server).oembed[query.get('url') ?? ''];
    if (!reply) fail(404, 'No oEmbed data');
    return reply;
  });
}

/** GET /uploads/{name} and /uploads/expressions/{name}, without credentials, as a realm's file host does. */
export function addUploadRoutes(router) {
  router.add('GET', '/uploads/expressions/:name', ({ params }) => {
    if (!/\.(png|webp|gif)$/.test(params.name)) fail(404, 'Not found');
    return file(EXPRESSION_IMAGE);
  });
  router.add('GET', '/uploads/:name', ({ params, server }) => {
    const entry = server.data.chatUploads?.[params.name] ?? UPLOADS[params.name];
    if (!entry) fail(404, 'Not found');
    return file(entry);
  });
}

/** POST /__test/embeds {embeds?: {[url]: embed}, oembed?: {[url]: reply}}: adds previews (a null value removes one). */
export function addEmbedControlRoutes(router) {
  router.add('POST', '/__test/embeds', ({ body, server }) => {
    const s = store(server);
    for (const key of ['embeds', 'oembed']) {
      for (const [url, value] of Object.entries(body?.[key] ?? {})) {
        if (value === null) delete s[key][url];
        else s[key][url] = value;
      }
    }
    return s;
  });
}

/** The parts of a multipart body (read as latin1 text): {name, filename?, type?, data}. */
export function multipartParts(text, contentType) {
  const boundary = /boundary=(?:"([^"]+)"|([^;]+))/i.exec(String(contentType ?? ''));
  if (typeof text !== 'string' || !boundary) return [];
  const body = Buffer.from(text, 'latin1');
  const marker = Buffer.from(`--${boundary[1] ?? boundary[2]}`);
  const parts = [];
  let at = body.indexOf(marker);
  while (at >= 0) {
    const start = at + marker.length + 2; // past CRLF
    const next = body.indexOf(marker, start);
    if (next < 0) break;
    const raw = body.subarray(start, next - 2); // before CRLF
    const split = raw.indexOf('\r\n\r\n');
    if (split >= 0) {
      const head = raw.subarray(0, split).toString('utf8');
      parts.push({
        name: /name="([^"]*)"/i.exec(head)?.[1] ?? '',
        filename: /filename="([^"]*)"/i.exec(head)?.[1],
        type: /content-type:\s*([^\r\n;]+)/i.exec(head)?.[1]?.trim(),
        data: raw.subarray(split + 4),
      });
    }
    at = next;
  }
  return parts;
}

/**
 * POST /api/uploads/chat (multipart: `file`, `channelId` or not): keeps the file
 * under "/uploads/" and answers {url, mime, size, name}. Slow replies, 413s
 * and errors come from POST /__test/fault on this path.
 */
export function addChatUploadRoute(router, requireMember) {
  router.add('POST', '/api/uploads/chat', async (ctx) => {
    await requireMember(ctx);
    const parts = multipartParts(ctx.body, ctx.headers['content-type']);
    const file = parts.find((p) => p.name === 'file' && p.filename !== undefined);
    if (!file) fail(400, 'No file uploaded');
    // the composer sends `channelId` along; forum covers and post attachments send only `file`
    const uploads = (ctx.server.data.chatUploads ??= {});
    const extension = /\.([a-z0-9]{1,5})$/i.exec(file.filename)?.[1]?.toLowerCase() ?? 'bin';
    const name = `chat-${Object.keys(uploads).length + 1}.${extension}`;
    const mime = file.type || 'application/octet-stream';
    uploads[name] = { type: mime, body: Buffer.from(file.data) };
    return { url: `/uploads/${name}`, mime, size: file.data.length, name: file.filename };
  });
}
