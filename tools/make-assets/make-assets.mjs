#!/usr/bin/env node
// Generates the client's own images and sounds, deterministically, from code:
// icons (the web client's, the window's and the installed icon theme's), splash, badges (PNG/ICO/SVG written with
// Node's zlib only) and short synthesised tones (WAV made here, encoded with oggenc and lame).
//
//   node tools/make-assets/make-assets.mjs [--images] [--sounds]
//
// With no flag both kinds are made. Sounds need the Debian packages
// "vorbis-tools" (oggenc) and "lame", which this command installs when they are
// missing (scripts/setup does not: the outputs are committed; run this only to
// change them).

import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { deflateSync } from 'node:zlib';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const PUBLIC = join(ROOT, 'web/public');
const SOUNDS = join(ROOT, 'web/src/assets/sounds');
const CONFIG_ICONS = join(ROOT, 'config/icons');
// The installed program's icon theme entries (cmake --install), named after the application identifier.
const HICOLOR = join(ROOT, 'packaging/icons/hicolor');
const ICON_NAME = 'app.vantoria.desktop';
const HICOLOR_SIZES = [16, 22, 24, 32, 48, 64, 128, 256, 512];

// ---------------------------------------------------------------- PNG / ICO

const CRC_TABLE = (() => {
  const t = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    t[n] = c >>> 0;
  }
  return t;
})();

function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const td = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(td));
  return Buffer.concat([len, td, crc]);
}

/** Encodes straight 8-bit RGBA pixels (rows top to bottom) as a PNG. */
function encodePng(width, height, rgba) {
  const stride = width * 4;
  const raw = Buffer.alloc((stride + 1) * height);
  for (let y = 0; y < height; y++) {
    // Sub filter on every row: good enough for flat art, and deterministic.
    const row = y * (stride + 1);
    raw[row] = 1;
    for (let x = 0; x < stride; x++) {
      const cur = rgba[y * stride + x];
      const left = x >= 4 ? rgba[y * stride + x - 4] : 0;
      raw[row + 1 + x] = (cur - left) & 0xff;
    }
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8; // bit depth
  ihdr[9] = 6; // RGBA
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(raw, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

/** An ICO file whose images are PNG streams (one per size). */
function encodeIco(images) {
  const header = Buffer.alloc(6);
  header.writeUInt16LE(0, 0);
  header.writeUInt16LE(1, 2);
  header.writeUInt16LE(images.length, 4);
  const entries = [];
  let offset = 6 + 16 * images.length;
  for (const { size, png } of images) {
    const e = Buffer.alloc(16);
    e[0] = size >= 256 ? 0 : size;
    e[1] = size >= 256 ? 0 : size;
    e.writeUInt16LE(1, 4); // planes
    e.writeUInt16LE(32, 6); // bits per pixel
    e.writeUInt32LE(png.length, 8);
    e.writeUInt32LE(offset, 12);
    offset += png.length;
    entries.push(e);
  }
  return Buffer.concat([header, ...entries, ...images.map((i) => i.png)]);
}

// ---------------------------------------------------------------- drawing
// Shapes are signed distance functions in unit coordinates (0..1 across the
// image); coverage is taken from the distance in pixels, which antialiases.

class Canvas {
  constructor(size) {
    this.size = size;
    this.px = new Float64Array(size * size * 4); // premultiplied RGBA, 0..1
  }

  /** Paints `color(x, y)` (straight [r,g,b,a], 0..1) where `sdf(x, y)` < 0. */
  fill(sdf, color) {
    const n = this.size;
    for (let j = 0; j < n; j++) {
      for (let i = 0; i < n; i++) {
        const x = (i + 0.5) / n;
        const y = (j + 0.5) / n;
        const cov = Math.min(1, Math.max(0, 0.5 - sdf(x, y) * n));
        if (cov <= 0) continue;
        const [r, g, b, a0] = typeof color === 'function' ? color(x, y) : color;
        const a = a0 * cov;
        const k = (j * n + i) * 4;
        const inv = 1 - a;
        this.px[k] = r * a + this.px[k] * inv;
        this.px[k + 1] = g * a + this.px[k + 1] * inv;
        this.px[k + 2] = b * a + this.px[k + 2] * inv;
        this.px[k + 3] = a + this.px[k + 3] * inv;
      }
    }
    return this;
  }

  toRgba() {
    const out = Buffer.alloc(this.size * this.size * 4);
    for (let k = 0; k < out.length; k += 4) {
      const a = this.px[k + 3];
      const un = (v) => Math.round(Math.min(1, Math.max(0, a > 0 ? v / a : 0)) * 255);
      out[k] = un(this.px[k]);
      out[k + 1] = un(this.px[k + 1]);
      out[k + 2] = un(this.px[k + 2]);
      out[k + 3] = Math.round(Math.min(1, a) * 255);
    }
    return out;
  }

  png() {
    return encodePng(this.size, this.size, this.toRgba());
  }
}

const hex = (h, a = 1) => [
  parseInt(h.slice(1, 3), 16) / 255,
  parseInt(h.slice(3, 5), 16) / 255,
  parseInt(h.slice(5, 7), 16) / 255,
  a,
];
const mix = (c1, c2, t) => c1.map((v, i) => v + (c2[i] - v) * t);

const sdCircle = (cx, cy, r) => (x, y) => Math.hypot(x - cx, y - cy) - r;

function sdRoundBox(cx, cy, half, radius) {
  return (x, y) => {
    const qx = Math.abs(x - cx) - half + radius;
    const qy = Math.abs(y - cy) - half + radius;
    return Math.hypot(Math.max(qx, 0), Math.max(qy, 0)) + Math.min(Math.max(qx, qy), 0) - radius;
  };
}

function sdSegment(ax, ay, bx, by, r) {
  return (x, y) => {
    const px = x - ax;
    const py = y - ay;
    const dx = bx - ax;
    const dy = by - ay;
    const h = Math.min(1, Math.max(0, (px * dx + py * dy) / (dx * dx + dy * dy)));
    return Math.hypot(px - dx * h, py - dy * h) - r;
  };
}

const union = (...fs) => (x, y) => Math.min(...fs.map((f) => f(x, y)));

/** The "V" mark inside the box centred at (cx, cy) with side `s`. */
function sdV(cx, cy, s) {
  const p = (u, v) => [cx + (u - 0.5) * s, cy + (v - 0.5) * s];
  const [lx, ly] = p(0.28, 0.28);
  const [bx, by] = p(0.5, 0.74);
  const [rx, ry] = p(0.72, 0.28);
  const r = 0.075 * s;
  return union(sdSegment(lx, ly, bx, by, r), sdSegment(rx, ry, bx, by, r));
}

function sdStar5(cx, cy, r, inner) {
  const pts = [];
  for (let k = 0; k < 10; k++) {
    const ang = -Math.PI / 2 + (k * Math.PI) / 5;
    const rr = k % 2 === 0 ? r : r * inner;
    pts.push([cx + rr * Math.cos(ang), cy + rr * Math.sin(ang)]);
  }
  return sdPolygon(pts);
}

function sdPolygon(pts) {
  return (x, y) => {
    let d = Infinity;
    let inside = false;
    for (let i = 0, j = pts.length - 1; i < pts.length; j = i++) {
      const [xi, yi] = pts[i];
      const [xj, yj] = pts[j];
      d = Math.min(d, sdSegment(xi, yi, xj, yj, 0)(x, y));
      if (yi > y !== yj > y && x < ((xj - xi) * (y - yi)) / (yj - yi) + xi) inside = !inside;
    }
    return inside ? -d : d;
  };
}

function sdHeart(cx, cy, s) {
  // Two circles and a triangle.
  const r = 0.26 * s;
  const left = sdCircle(cx - 0.22 * s, cy - 0.12 * s, r);
  const right = sdCircle(cx + 0.22 * s, cy - 0.12 * s, r);
  const tri = sdPolygon([
    [cx - 0.46 * s, cy - 0.02 * s],
    [cx + 0.46 * s, cy - 0.02 * s],
    [cx, cy + 0.5 * s],
  ]);
  return union(left, right, tri);
}

const BRAND_A = hex('#8f75ff');
const BRAND_B = hex('#5a3fd6');
const WHITE = hex('#ffffff');

const brandGradient = (x, y) => mix(BRAND_A, BRAND_B, Math.min(1, Math.max(0, (x + y) / 2)));

/** App icon: rounded square in the brand gradient with a white V. */
function appIcon(size, { fullBleed = false } = {}) {
  const c = new Canvas(size);
  const half = fullBleed ? 0.5 : 0.44;
  c.fill(sdRoundBox(0.5, 0.5, half, fullBleed ? 0 : 0.2), brandGradient);
  const soft = sdV(0.5, 0.52, 0.9);
  c.fill((x, y) => soft(x, y) - 0.01, [0.1, 0.05, 0.3, 0.25]);
  c.fill(sdV(0.5, 0.5, 0.9), WHITE);
  return c;
}

/** Splash image: the V mark alone on transparency, with a soft shadow. */
function splash(size) {
  const c = new Canvas(size);
  c.fill(sdCircle(0.5, 0.5, 0.46), (x, y) => mix(BRAND_A, BRAND_B, (x + y) / 2).map((v, i) => (i === 3 ? 1 : v)));
  c.fill(sdV(0.5, 0.51, 1.0), [0, 0, 0, 0.22]);
  c.fill(sdV(0.5, 0.49, 1.0), WHITE);
  return c;
}

const BADGES = {
  Beta: { ring: '#14b8a6', core: '#0f3d3a', emblem: 'v' },
  Staff: { ring: '#3b82f6', core: '#13264a', emblem: 'star' },
  Supporter: { ring: '#ec4899', core: '#4a1230', emblem: 'heart' },
  Year1: { ring: '#b87333', core: '#3a2412', emblem: 'year', n: 1 },
  Year2: { ring: '#c0c7d2', core: '#2d333d', emblem: 'year', n: 2 },
  Year3: { ring: '#eab308', core: '#3f3205', emblem: 'year', n: 3 },
  Year4: { ring: '#10b981', core: '#083b2c', emblem: 'year', n: 4 },
  Year5: { ring: '#6366f1', core: '#1d1e4f', emblem: 'year', n: 5 },
  Year6: { ring: '#a855f7', core: '#34124f', emblem: 'year', n: 6 },
};

function badge(kind, withBackground, size = 128) {
  const spec = BADGES[kind];
  const c = new Canvas(size);
  if (withBackground) {
    c.fill(sdRoundBox(0.5, 0.5, 0.5, 0.18), (x, y) => mix(hex('#1f2937'), hex('#111827'), y));
    c.fill(sdCircle(0.5, 0.5, 0.44), hex(spec.ring, 0.18));
  }
  c.fill(sdCircle(0.5, 0.5, 0.38), hex(spec.ring));
  c.fill(sdCircle(0.5, 0.5, 0.31), (x, y) => mix(hex(spec.core), hex(spec.ring), 0.15 * (1 - y)));
  if (spec.emblem === 'v') c.fill(sdV(0.5, 0.5, 0.5), WHITE);
  if (spec.emblem === 'star') c.fill(sdStar5(0.5, 0.52, 0.2, 0.45), WHITE);
  if (spec.emblem === 'heart') c.fill(sdHeart(0.5, 0.5, 0.36), WHITE);
  if (spec.emblem === 'year') {
    c.fill(sdV(0.5, 0.45, 0.42), WHITE);
    for (let k = 0; k < spec.n; k++) {
      const t = spec.n === 1 ? 0 : k / (spec.n - 1) - 0.5;
      const ang = Math.PI / 2 + t * 1.3;
      c.fill(sdCircle(0.5 + 0.22 * Math.cos(ang), 0.5 + 0.22 * Math.sin(ang), 0.026), hex(spec.ring));
    }
  }
  return c;
}

const FAVICON_SVG = `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 32 32">
  <defs>
    <linearGradient id="g" x1="0" y1="0" x2="1" y2="1">
      <stop offset="0" stop-color="#8f75ff"/>
      <stop offset="1" stop-color="#5a3fd6"/>
    </linearGradient>
  </defs>
  <rect x="1.92" y="1.92" width="28.16" height="28.16" rx="6.4" fill="url(#g)"/>
  <path d="M9.52 9.52 16 23.07 22.48 9.52" fill="none" stroke="#fff" stroke-width="4.32" stroke-linecap="round" stroke-linejoin="round"/>
</svg>
`;

function write(path, data) {
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, data);
  console.log(`wrote ${path.slice(ROOT.length + 1)} (${data.length} bytes)`);
}

function makeImages() {
  const icoSizes = (sizes) => encodeIco(sizes.map((s) => ({ size: s, png: appIcon(s).png() })));
  write(join(PUBLIC, 'favicon.svg'), FAVICON_SVG);
  write(join(PUBLIC, 'favicon.ico'), icoSizes([16, 32, 48]));
  write(join(PUBLIC, 'icon.ico'), icoSizes([16, 32, 48, 256]));
  write(join(PUBLIC, 'favicon-96x96.png'), appIcon(96).png());
  write(join(PUBLIC, 'apple-touch-icon.png'), appIcon(180, { fullBleed: true }).png());
  write(join(PUBLIC, 'web-app-manifest-192x192.png'), appIcon(192, { fullBleed: true }).png());
  write(join(PUBLIC, 'web-app-manifest-512x512.png'), appIcon(512, { fullBleed: true }).png());
  write(join(PUBLIC, 'Vantoria.png'), splash(320).png());
  write(join(PUBLIC, 'Vantoria-512.png'), appIcon(512).png());
  for (const kind of Object.keys(BADGES)) {
    write(join(PUBLIC, 'badges', `Vantoria${kind}.png`), badge(kind, false).png());
    write(join(PUBLIC, 'badges', `Vantoria${kind}BG.png`), badge(kind, true).png());
  }
  write(join(CONFIG_ICONS, 'icon.png'), appIcon(1024).png());
  write(join(CONFIG_ICONS, 'icon.ico'), icoSizes([16, 24, 32, 48, 64, 128, 256]));
  for (const size of HICOLOR_SIZES) write(join(HICOLOR, `${size}x${size}`, 'apps', `${ICON_NAME}.png`), appIcon(size).png());
  write(join(HICOLOR, 'scalable', 'apps', `${ICON_NAME}.svg`), FAVICON_SVG);
}

// ---------------------------------------------------------------- sounds

const RATE = 44100;

/** A note: frequency (Hz), start and length (s), gain. */
const n = (f, t, d, g = 0.5) => ({ f, t, d, g });

const SOUND_SCORES = {
  'Ambience Setting Sounds': [n(220, 0, 2.0, 0.18), n(277.18, 0.05, 1.95, 0.14), n(329.63, 0.1, 1.9, 0.12), n(440, 0.6, 1.4, 0.06)],
  Deafen: [n(659.25, 0, 0.09), n(523.25, 0.09, 0.09), n(392, 0.18, 0.16)],
  'Incoming Call': [n(784, 0, 0.18), n(988, 0.2, 0.18), n(784, 0.6, 0.18), n(988, 0.8, 0.18)],
  Mute: [n(660, 0, 0.08), n(440, 0.09, 0.14)],
  'New Message': [n(880, 0, 0.07), n(1318.5, 0.08, 0.14)],
  'New Message from a DM': [n(1046.5, 0, 0.07), n(1318.5, 0.08, 0.07), n(1568, 0.16, 0.14)],
  'New Message in Channel': [n(784, 0, 0.07), n(987.77, 0.08, 0.12, 0.4)],
  'New Message in current DM': [n(1174.7, 0, 0.1, 0.3)],
  'Outgoing Call': [n(440, 0, 0.5, 0.3), n(480, 0, 0.5, 0.3), n(440, 0.8, 0.5, 0.3), n(480, 0.8, 0.5, 0.3)],
  'Push To Talk Activate': [n(1200, 0, 0.05, 0.4)],
  'Push To Talk Deactivate': [n(900, 0, 0.05, 0.4)],
  'Screenshare User Joined Stream': [n(523.25, 0, 0.08), n(659.25, 0.08, 0.08), n(783.99, 0.16, 0.16)],
  'Screenshare User Left Stream': [n(783.99, 0, 0.08), n(659.25, 0.08, 0.08), n(523.25, 0.16, 0.16)],
  Undeafen: [n(392, 0, 0.09), n(523.25, 0.09, 0.09), n(659.25, 0.18, 0.16)],
  Unmute: [n(440, 0, 0.08), n(660, 0.09, 0.14)],
  'User Joined': [n(587.33, 0, 0.1), n(880, 0.1, 0.18)],
  'User Left': [n(880, 0, 0.1), n(587.33, 0.1, 0.18)],
  'User Moved': [n(659.25, 0, 0.08), n(659.25, 0.12, 0.12)],
};

/** Renders a score to 16-bit mono PCM: sine with a soft overtone, short attack, exponential decay. */
function renderScore(score) {
  const end = Math.max(...score.map((x) => x.t + x.d)) + 0.05;
  const len = Math.ceil(end * RATE);
  const buf = new Float64Array(len);
  for (const { f, t, d, g } of score) {
    const start = Math.round(t * RATE);
    const count = Math.round(d * RATE);
    for (let i = 0; i < count && start + i < len; i++) {
      const s = i / RATE;
      const attack = Math.min(1, s / 0.005);
      const release = Math.min(1, (count - i) / (0.01 * RATE));
      const env = attack * release * Math.exp((-3 * s) / d);
      const ph = 2 * Math.PI * f * s;
      buf[start + i] += g * env * (Math.sin(ph) + 0.2 * Math.sin(2 * ph));
    }
  }
  const peak = Math.max(1e-9, ...buf.map(Math.abs));
  const scale = Math.min(1, 0.7 / peak);
  const pcm = Buffer.alloc(len * 2);
  for (let i = 0; i < len; i++) pcm.writeInt16LE(Math.round(buf[i] * scale * 32767), i * 2);
  return pcm;
}

function wav(pcm) {
  const h = Buffer.alloc(44);
  h.write('RIFF', 0, 'ascii');
  h.writeUInt32LE(36 + pcm.length, 4);
  h.write('WAVEfmt ', 8, 'ascii');
  h.writeUInt32LE(16, 16);
  h.writeUInt16LE(1, 20); // PCM
  h.writeUInt16LE(1, 22); // mono
  h.writeUInt32LE(RATE, 24);
  h.writeUInt32LE(RATE * 2, 28);
  h.writeUInt16LE(2, 32);
  h.writeUInt16LE(16, 34);
  h.write('data', 36, 'ascii');
  h.writeUInt32LE(pcm.length, 40);
  return Buffer.concat([h, pcm]);
}

// True when the program can be started (it may still fail on "--help").
function hasTool(tool) {
  try {
    execFileSync(tool, ['--help'], { stdio: 'ignore' });
  } catch (e) {
    if (e.code === 'ENOENT') return false;
  }
  return true;
}

// The sound encoders are needed only here, so they are installed only here.
function ensureEncoders() {
  if (hasTool('oggenc') && hasTool('lame')) return;
  const sudo = process.getuid() === 0 ? [] : ['sudo'];
  const run = (args) => execFileSync(sudo.length ? 'sudo' : args[0], sudo.length ? args : args.slice(1), {
    stdio: 'inherit',
    env: { ...process.env, DEBIAN_FRONTEND: 'noninteractive' },
  });
  console.log('make-assets: installing vorbis-tools and lame');
  run(['apt-get', 'update', '-q']);
  run(['apt-get', 'install', '-y', '-q', '--no-install-recommends', 'vorbis-tools', 'lame']);
  for (const tool of ['oggenc', 'lame']) {
    if (!hasTool(tool)) throw new Error(`${tool} is still missing after installing vorbis-tools and lame`);
  }
}

function makeSounds() {
  ensureEncoders();
  const tmp = mkdtempSync(join(tmpdir(), 'vantoria-sounds-'));
  try {
    Object.entries(SOUND_SCORES).forEach(([name, score], index) => {
      const wavPath = join(tmp, `${index}.wav`);
      writeFileSync(wavPath, wav(renderScore(score)));
      const ogg = join(SOUNDS, `${name}.ogg`);
      const mp3 = join(SOUNDS, `${name}.mp3`);
      mkdirSync(SOUNDS, { recursive: true });
      // Fixed stream serial and no comments keep the output reproducible.
      execFileSync('oggenc', ['-Q', '-q', '1', '--serial', String(1000 + index), '--discard-comments', '-o', ogg, wavPath]);
      execFileSync('lame', ['--quiet', '-m', 'm', '-b', '48', '--noreplaygain', wavPath, mp3]);
      console.log(`wrote ${ogg.slice(ROOT.length + 1)}, ${mp3.slice(ROOT.length + 1)}`);
    });
  } finally {
    rmSync(tmp, { recursive: true, force: true });
  }
}

const args = new Set(process.argv.slice(2));
const all = !args.has('--images') && !args.has('--sounds');
if (all || args.has('--images')) makeImages();
if (all || args.has('--sounds')) makeSounds();
