import type { Page } from '@playwright/test';
import { expect, test } from './fixtures';
import { openAsLocal, realmMessage } from './layoutSession';
import type { ServiceServer } from './service';

// Voice messages in a realm channel: a received one plays in the voice
// player, an expired one shows no player, and one recorded from the (fake)
// microphone is uploaded, sent with an auto-delete time and lands with its
// player and expiry badge.

/** A voice message by the owner in #general. */
function voiceRecord(id: string, voiceExpiresAt: number | null) {
  return realmMessage(id, '', { attachments: [{ url: '/uploads/voice.wav', mime: 'audio/wav', size: 9644 }], voice_expires_at: voiceExpiresAt });
}

const row = (page: Page, id: string) => page.locator(`#msg-${id}`);

test('a voice message plays in its player; an expired one shows no player', async ({ page, service }) => {
  const realm = service.realms[0];
  await realm.seed({ messages: { general: [voiceRecord('v1', null), voiceRecord('v2', Date.now() - 60_000)] } });
  await openAsLocal(page, realm, 'owner');

  const player = row(page, 'v1').getByTestId('voice-player');
  await expect(player).toBeVisible();
  await expect(player.getByText('0:00')).toBeVisible();
  const played = () => player.locator('[role="slider"] span.bg-accent').count();
  expect(await played()).toBe(0);

  await player.getByRole('button', { name: 'Play', exact: true }).click();
  await expect(player.getByRole('button', { name: 'Pause' })).toBeVisible();
  // the elapsed part of the waveform grows as the clip plays
  await expect.poll(played).toBeGreaterThan(0);
  await expect.poll(() => player.locator('audio').evaluate((a: HTMLAudioElement) => a.currentTime)).toBeGreaterThan(0);

  await expect(row(page, 'v2').getByText('Voice message expired')).toBeVisible();
  await expect(row(page, 'v2').getByTestId('voice-player')).toHaveCount(0);
});

interface SentMessage {
  content: string;
  attachments: Array<{ url: string; mime: string; size: number }>;
  voice_expires_at: number | null;
  replyToId: unknown;
  forwardFromId: unknown;
  nsfwTags: unknown;
}

const sends = async (realm: ServiceServer) => (await realm.socketEvents('message:send')).map((e) => e.payload as SentMessage);

/** Opens the recorder, records until the clock shows a second, and stops. */
async function recordASecond(page: Page) {
  await page.getByRole('button', { name: 'Record voice message' }).click();
  const recorder = page.getByTestId('voice-recorder');
  await recorder.getByRole('button', { name: 'Start recording' }).click();
  await expect(recorder.getByTestId('voice-elapsed')).toHaveText(/^0:0[1-9]$/);
  await recorder.getByRole('button', { name: 'Stop' }).click();
  await expect(recorder.getByTestId('voice-player')).toBeVisible();
  return recorder;
}

test('a recording from the microphone is uploaded, sent with an auto-delete time and lands with its player', async ({ page, service }) => {
  const realm = service.realms[0];
  await openAsLocal(page, realm, 'owner');
  const recorder = await recordASecond(page);
  await recorder.getByRole('button', { name: 'Send voice message' }).click();

  const dialog = page.getByRole('dialog', { name: 'Auto-Delete Voice Message' });
  await expect(dialog.getByLabel("Don't Auto Delete")).toBeChecked();
  await dialog.getByLabel('30 minutes').check();
  const before = Date.now();
  await dialog.getByRole('button', { name: 'Send', exact: true }).click();
  const after = Date.now();
  await expect(dialog).toHaveCount(0);
  await expect(recorder).toHaveCount(0);
  await expect(page.getByPlaceholder('Send a message...')).toBeVisible();

  const row = page.getByTestId('message-row');
  await expect(row).toHaveCount(1);
  await expect(row.getByTestId('voice-player')).toBeVisible();
  await expect(row.getByText(/^Deletes in (29|30)m$/)).toBeVisible();

  const uploads = await realm.requests({ method: 'POST', path: '/api/uploads/chat' });
  expect(uploads).toHaveLength(1);
  expect(String(uploads[0].body)).toMatch(/name="file"; filename="voice-message\.webm"\r\nContent-Type: audio\/webm/);
  expect(String(uploads[0].body)).toMatch(/name="channelId"\r\n\r\ngeneral\r\n/);
  const [sent] = await sends(realm);
  expect(sent.content).toBe('');
  expect(sent.attachments).toEqual([{ url: '/uploads/chat-1.webm', mime: 'audio/webm', size: expect.any(Number) }]);
  expect(sent.attachments[0].size).toBeGreaterThan(0);
  expect([sent.replyToId, sent.forwardFromId, sent.nsfwTags]).toEqual([null, null, []]);
  expect(sent.voice_expires_at).toBeGreaterThanOrEqual(before + 30 * 60_000);
  expect(sent.voice_expires_at).toBeLessThanOrEqual(after + 30 * 60_000);
});

test.describe('a failed upload', () => {
  test.use({ allowedConsoleErrors: [/Failed to load resource: the server responded with a status of 413/] });

  test('shows its error and keeps the recording; the upload is not repeated after the choice is cancelled', async ({ page, service }) => {
    const realm = service.realms[0];
    await openAsLocal(page, realm, 'owner');
    const recorder = await recordASecond(page);
    await realm.fault({ method: 'POST', path: '/api/uploads/chat', status: 413, body: { error: 'Request body too large' }, times: 1 });
    await recorder.getByRole('button', { name: 'Send voice message' }).click();
    await expect(recorder.getByRole('alert')).toHaveText('File too large. Max upload size exceeded.');
    await expect(recorder.getByTestId('voice-player')).toBeVisible();

    await recorder.getByRole('button', { name: 'Send voice message' }).click();
    const dialog = page.getByRole('dialog', { name: 'Auto-Delete Voice Message' });
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await expect(dialog).toHaveCount(0);
    await recorder.getByRole('button', { name: 'Send voice message' }).click();
    await dialog.getByRole('button', { name: 'Send', exact: true }).click();

    await expect(page.getByTestId('message-row').getByTestId('voice-player')).toBeVisible();
    await expect(page.getByTestId('message-row').getByText(/^Deletes in/)).toHaveCount(0);
    expect((await realm.requests({ method: 'POST', path: '/api/uploads/chat' })).map((r) => r.status)).toEqual([413, 200]);
    const [sent] = await sends(realm);
    expect(sent.voice_expires_at).toBeNull();
  });
});

test('closing the recorder asks first, and gives the microphone back', async ({ page, service }) => {
  await page.addInitScript(() => {
    const take = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices);
    const streams: MediaStream[] = [];
    (window as unknown as { __micLive: () => number }).__micLive = () => streams.flatMap((s) => s.getTracks()).filter((t) => t.readyState === 'live').length;
    navigator.mediaDevices.getUserMedia = async (constraints) => {
      const stream = await take(constraints);
      streams.push(stream);
      return stream;
    };
  });
  const micLive = () => page.evaluate(() => (window as unknown as { __micLive: () => number }).__micLive());
  await openAsLocal(page, service.realms[0], 'owner');
  await page.getByRole('button', { name: 'Record voice message' }).click();
  const recorder = page.getByTestId('voice-recorder');
  await expect(page.getByPlaceholder('Send a message...')).toBeHidden();
  await recorder.getByRole('button', { name: 'Start recording' }).click();
  await expect(recorder.getByRole('button', { name: 'Pause' })).toBeVisible();
  expect(await micLive()).toBe(1);

  await recorder.getByRole('button', { name: 'Pause' }).click();
  await recorder.getByRole('button', { name: 'Resume' }).click();
  await expect(recorder.getByRole('button', { name: 'Pause' })).toBeVisible();

  await page.getByRole('button', { name: 'Cancel voice recording' }).click();
  const ask = page.getByRole('dialog', { name: 'Cancel Recording?' });
  await expect(ask).toContainText('Cancel recording? Your progress will be lost.');
  await ask.getByRole('button', { name: 'Keep Recording' }).click();
  await expect(ask).toHaveCount(0);
  await expect(recorder).toBeVisible();
  expect(await micLive()).toBe(1);

  await page.getByRole('button', { name: 'Cancel voice recording' }).click();
  await ask.getByRole('button', { name: 'Cancel Recording' }).click();
  await expect(recorder).toHaveCount(0);
  await expect(page.getByPlaceholder('Send a message...')).toBeVisible();
  await expect.poll(micLive).toBe(0);
  expect(await service.realms[0].requests({ method: 'POST', path: '/api/uploads/chat' })).toEqual([]);
});

test('a refused microphone shows it and keeps nothing open', async ({ page, service }) => {
  await page.addInitScript(() => {
    navigator.mediaDevices.getUserMedia = () => Promise.reject(new DOMException('Permission denied', 'NotAllowedError'));
  });
  await openAsLocal(page, service.realms[0], 'owner');
  await page.getByRole('button', { name: 'Record voice message' }).click();
  const recorder = page.getByTestId('voice-recorder');
  await recorder.getByRole('button', { name: 'Start recording' }).click();
  await expect(recorder.getByRole('alert')).toHaveText('Microphone access denied');
  await expect(recorder.getByRole('button', { name: 'Start recording' })).toBeEnabled();
  await recorder.getByRole('button', { name: 'Cancel recording' }).click();
  await expect(recorder).toHaveCount(0);
});
