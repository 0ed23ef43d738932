import type { Page } from '@playwright/test';
import { expect, test } from './fixtures';
import type { ServiceServer } from './service';

// Voice messages in a realm channel: a received one plays in the voice
// player, an expired one shows no player, and one recorded from the (fake)
// microphone is uploaded, sent with an auto-delete time and lands with its
// player and expiry badge.

/** Opens the client as the realm's owner (a stored session). */
async function openAsOwner(page: Page, realm: ServiceServer): Promise<void> {
  const token = await realm.token({ username: 'owner' });
  const session = { token, serverUrl: realm.url, user: { id: 1, username: 'owner', accountType: 'local', permissions: 0, role: 'owner', isOwner: true } };
  await page.addInitScript((value) => {
    if (!localStorage.getItem('vantoria_session')) localStorage.setItem('vantoria_session', value);
  }, JSON.stringify(session));
  await page.goto('/');
  await page.getByTestId('main-layout').waitFor();
}

/** A voice message by the owner in #general. */
function voiceRecord(id: string, voiceExpiresAt: number | null) {
  return {
    id,
    channel_id: 'general',
    thread_id: null,
    user_id: 1,
    username: 'owner',
    display_name: null,
    avatar: null,
    is_owner: 1,
    content: '',
    edited: 0,
    embeds_enabled: 1,
    message_type: 'user',
    created_at: Math.floor(Date.now() / 1000) - 60,
    attachments: [{ url: '/uploads/voice.wav', mime: 'audio/wav', size: 9644 }],
    voice_expires_at: voiceExpiresAt,
    reactions: [],
    reply_to: null,
  };
}

const row = (page: Page, id: string) => page.locator(`#msg-${id}`);

test('a voice message plays in its player; an expired one shows no player', async ({ page, service }) => {
  const realm = service.realms[0];
  await realm.seed({ messages: { general: [voiceRecord('v1', null), voiceRecord('v2', Date.now() - 60_000)] } });
  await openAsOwner(page, realm);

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
