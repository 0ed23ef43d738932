import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { json, serviceForTests } from './testing.mjs';

const { C, R } = await serviceForTests();

const page = { headers: { origin: 'http://127.0.0.1:5173' } };

describe('link previews', () => {
  test('realm and central answer the preview set for an address, and 404 otherwise; a reset forgets them', async () => {
    const embed = { type: 'link', title: 'A story', url: '/news/1', image: '/uploads/image.png' };
    for (const base of [C, R]) {
      assert.equal((await fetch(`${base}/__test/embeds`, json({ embeds: { 'https://news.test/1': embed } }))).status, 200);
      const hit = await fetch(`${base}/api/embeds?url=${encodeURIComponent('https://news.test/1')}`, page);
      assert.equal(hit.status, 200);
      assert.equal(hit.headers.get('access-control-allow-origin'), 'http://127.0.0.1:5173');
      assert.deepEqual(await hit.json(), { embed });
      assert.equal((await fetch(`${base}/api/embeds?url=${encodeURIComponent('https://news.test/2')}`)).status, 404);
      await fetch(`${base}/__test/reset`, { method: 'POST' });
      assert.equal((await fetch(`${base}/api/embeds?url=${encodeURIComponent('https://news.test/1')}`)).status, 404);
    }
  });

  test('the oEmbed stand-in answers what was set, and the request log shows what was asked', async () => {
    await fetch(`${C}/__test/embeds`, json({ oembed: { 'https://tube.test/v': { title: 'Clip', provider_name: 'Tube' } } }));
    const r = await fetch(`${C}/oembed?url=${encodeURIComponent('https://tube.test/v')}`);
    assert.deepEqual(await r.json(), { title: 'Clip', provider_name: 'Tube' });
    assert.equal((await fetch(`${C}/oembed?url=x`)).status, 404);
    const log = await (await fetch(`${C}/__test/requests?path=/oembed`)).json();
    assert.deepEqual(log.map((e) => e.query.url), ['https://tube.test/v', 'x']);
  });
});

describe('uploads', () => {
  test('serve an image, a video, a voice clip and expression images with CORS', async () => {
    const expected = [
      ['/uploads/image.png', 'image/png', [0x89, 0x50, 0x4e, 0x47]],
      ['/uploads/clip.webm', 'video/webm', [0x1a, 0x45, 0xdf, 0xa3]],
      ['/uploads/voice.wav', 'audio/wav', [0x52, 0x49, 0x46, 0x46]],
      ['/uploads/expressions/wave.png', 'image/png', [0x89, 0x50, 0x4e, 0x47]],
    ];
    for (const [path, type, magic] of expected) {
      const r = await fetch(`${R}${path}`, page);
      assert.equal(r.status, 200, path);
      assert.equal(r.headers.get('content-type'), type);
      assert.equal(r.headers.get('access-control-allow-origin'), 'http://127.0.0.1:5173');
      const bytes = new Uint8Array(await r.arrayBuffer());
      assert.equal(Number(r.headers.get('content-length')), bytes.length);
      assert.deepEqual([...bytes.subarray(0, 4)], magic, path);
    }
    assert.equal((await fetch(`${R}/uploads/missing.png`)).status, 404);
    assert.equal((await fetch(`${R}/uploads/expressions/x.txt`)).status, 404);
  });

  test('the voice clip is a mono 16-bit WAV of 0.6 s whose level rises and falls', async () => {
    const bytes = Buffer.from(await (await fetch(`${R}/uploads/voice.wav`)).arrayBuffer());
    assert.equal(bytes.readUInt16LE(22), 1);
    assert.equal(bytes.readUInt16LE(34), 16);
    const rate = bytes.readUInt32LE(24);
    const samples = bytes.readUInt32LE(40) / 2;
    assert.equal(samples / rate, 0.6);
    const level = (from) => Math.max(...Array.from({ length: 200 }, (_, i) => Math.abs(bytes.readInt16LE(44 + (from + i) * 2))));
    assert.ok(level(samples / 2 - 100) > 4 * level(0));
  });
});

describe('chat uploads', () => {
  const upload = async (token, name, type, bytes, channelId = 'general') => {
    const form = new FormData();
    form.append('file', new Blob([bytes], { type }), name);
    if (channelId) form.append('channelId', channelId);
    return fetch(`${R}/api/uploads/chat`, { method: 'POST', body: form, headers: token ? { authorization: `Bearer ${token}` } : {} });
  };

  test('a member uploads a file, which is served back byte for byte; refusals and faults', async () => {
    const { token } = await (await fetch(`${R}/__test/token`, json({ username: 'bob' }))).json();
    const bytes = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 255, 13, 10, 45, 45]);
    const r = await upload(token, 'shot.png', 'image/png', bytes);
    assert.equal(r.status, 200);
    const reply = await r.json();
    assert.deepEqual(reply, { url: '/uploads/chat-1.png', mime: 'image/png', size: bytes.length, name: 'shot.png' });
    const served = await fetch(`${R}${reply.url}`);
    assert.equal(served.headers.get('content-type'), 'image/png');
    assert.deepEqual(Buffer.from(await served.arrayBuffer()), bytes);

    assert.equal((await upload(null, 'a.png', 'image/png', bytes)).status, 401);
    // forum covers and post attachments are sent with the file alone
    const bare = await upload(token, 'a.png', 'image/png', bytes, null);
    assert.equal(bare.status, 200);
    assert.match((await bare.json()).url, /^\/uploads\/chat-\d+\.png$/);

    await fetch(`${R}/__test/fault`, json({ method: 'POST', path: '/api/uploads/chat', status: 413, times: 1 }));
    assert.equal((await upload(token, 'a.png', 'image/png', bytes)).status, 413);
    assert.equal((await upload(token, 'a.png', 'image/png', bytes)).status, 200);
  });

  test('voice recordings of each recorded type are kept under their name and answered with their type', async () => {
    const { token } = await (await fetch(`${R}/__test/token`, json({ username: 'bob' }))).json();
    const bytes = Buffer.from([0x1a, 0x45, 0xdf, 0xa3, 0, 1, 2, 255]);
    const cases = [
      ['voice-message.webm', 'audio/webm;codecs=opus', 'audio/webm', '/uploads/chat-1.webm'],
      ['voice-message.ogg', 'audio/ogg', 'audio/ogg', '/uploads/chat-2.ogg'],
      ['voice-message.m4a', 'audio/mp4', 'audio/mp4', '/uploads/chat-3.m4a'],
    ];
    for (const [name, sent, mime, url] of cases) {
      const reply = await (await upload(token, name, sent, bytes)).json();
      assert.deepEqual(reply, { url, mime, size: bytes.length, name });
      const served = await fetch(`${R}${url}`, page);
      assert.equal(served.headers.get('content-type'), mime);
      assert.equal(served.headers.get('access-control-allow-origin'), 'http://127.0.0.1:5173');
      assert.deepEqual(Buffer.from(await served.arrayBuffer()), bytes);
    }
  });
});
