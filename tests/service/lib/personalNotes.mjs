// Personal notes, as the central server keeps them for its accounts and a
// realm for its local accounts: records the client encrypted (the service
// never reads them), 10 MB of `encryptedContent` per account, and notes locked
// with "2fa" released only with the account's authenticator code.
import { randomUUID } from 'node:crypto';
import { fail } from './http.mjs';
import { Reply } from './listener.mjs';

export const NOTES_QUOTA_BYTES = 10 * 1024 * 1024;
const LOCK_TYPES = [null, 'pin', '2fa'];

export const personalNotesData = () => ({ personalNotes: [] });

const nowSeconds = () => Math.floor(Date.now() / 1000);
const sizeOf = (text) => Buffer.byteLength(text, 'utf8');
const listed = ({ ownerId: _owner, encryptedContent: _content, ...note }) => note;

function readFields(body, { partial }) {
  if (typeof body !== 'object' || body === null) fail(400, 'Invalid note');
  if (typeof body.title !== 'string' || body.title.length > 200) fail(400, 'Invalid title');
  if (typeof body.encryptedContent !== 'string' || body.encryptedContent === '') fail(400, 'encryptedContent is required');
  const fields = { title: body.title, encryptedContent: body.encryptedContent };
  if (!partial || 'lockType' in body) {
    const lockType = body.lockType ?? null;
    if (!LOCK_TYPES.includes(lockType)) fail(400, 'Invalid lockType');
    fields.lockType = lockType;
  }
  if (!partial || 'lockSalt' in body) {
    if (body.lockSalt !== null && body.lockSalt !== undefined && typeof body.lockSalt !== 'string') fail(400, 'Invalid lockSalt');
    fields.lockSalt = body.lockSalt ?? null;
  }
  return fields;
}

/**
 * The routes of /api/personal-notes for the accounts `requireUser` signs in;
 * `ownerOf(user)` keys their notes, `acceptsCode(user, code)` checks the code of a 2FA note.
 */
export function addPersonalNoteRoutes(router, { requireUser, ownerOf, acceptsCode }) {
  const mine = (server, user) => server.data.personalNotes.filter((n) => n.ownerId === ownerOf(user));
  const used = (server, user, except = null) => mine(server, user).reduce((sum, n) => (n.id === except ? sum : sum + n.contentSize), 0);
  const find = (server, user, id) => mine(server, user).find((n) => n.id === id) ?? fail(404, 'Note not found');
  const checkQuota = (server, user, size, except = null) => {
    if (used(server, user, except) + size > NOTES_QUOTA_BYTES) fail(413, 'Notes storage limit reached');
  };

  router.add('GET', '/api/personal-notes', async (ctx) => {
    const user = await requireUser(ctx);
    return { notes: mine(ctx.server, user).sort((a, b) => b.updatedAt - a.updatedAt).map(listed) };
  });

  router.add('GET', '/api/personal-notes/storage', async (ctx) => ({ used: used(ctx.server, await requireUser(ctx)), limit: NOTES_QUOTA_BYTES }));

  router.add('GET', '/api/personal-notes/:id', async (ctx) => {
    const user = await requireUser(ctx);
    const note = find(ctx.server, user, ctx.params.id);
    if (note.lockType === '2fa' && !acceptsCode(user, ctx.headers['x-totp-code'])) return new Reply(403, {});
    return { id: note.id, title: note.title, encryptedContent: note.encryptedContent, lockType: note.lockType, lockSalt: note.lockSalt, contentSize: note.contentSize };
  });

  router.add('POST', '/api/personal-notes', async (ctx) => {
    const user = await requireUser(ctx);
    const fields = readFields(ctx.body, { partial: false });
    const contentSize = sizeOf(fields.encryptedContent);
    checkQuota(ctx.server, user, contentSize);
    const at = nowSeconds();
    const note = { id: `note-${randomUUID()}`, ownerId: ownerOf(user), ...fields, contentSize, createdAt: at, updatedAt: at };
    ctx.server.data.personalNotes.push(note);
    return new Reply(201, { id: note.id, createdAt: at, updatedAt: at });
  });

  // lockType and lockSalt change only when the body names them
  router.add('PUT', '/api/personal-notes/:id', async (ctx) => {
    const user = await requireUser(ctx);
    const note = find(ctx.server, user, ctx.params.id);
    const fields = readFields(ctx.body, { partial: true });
    const contentSize = sizeOf(fields.encryptedContent);
    checkQuota(ctx.server, user, contentSize, note.id);
    Object.assign(note, fields, { contentSize, updatedAt: nowSeconds() });
    return { ok: true, updatedAt: note.updatedAt };
  });

  router.add('DELETE', '/api/personal-notes/:id', async (ctx) => {
    const user = await requireUser(ctx);
    const note = find(ctx.server, user, ctx.params.id);
    ctx.server.data.personalNotes = ctx.server.data.personalNotes.filter((n) => n !== note);
    return { ok: true };
  });
}
