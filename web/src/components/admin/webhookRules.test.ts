import { describe, expect, it } from 'vitest';
import { behaviorText, defaultWebhookForm, deliveryLabel, ipLockText, readWebhooks, webhookBody, type WebhookForm } from './webhookRules';

const form = (extra: Partial<WebhookForm>): WebhookForm => ({ ...defaultWebhookForm('secured'), name: ' Bridge ', ...extra });

describe('webhook bodies', () => {
  it.each([
    [
      'simple channel: inbound forced on, no outbound, no callback, lock kept',
      form({ authMode: 'simple', inboundEnabled: false, outboundEnabled: true, callbackUrl: 'https://x', ipLockEnabled: true }),
      'channel',
      { name: 'Bridge', authMode: 'simple', inboundEnabled: true, outboundEnabled: false, callbackUrl: null, ipLockEnabled: true, actionFlags: { allowMessageCreate: true } },
    ],
    [
      'simple category without lock',
      form({ authMode: 'simple', ipLockEnabled: false, actionAllowed: false }),
      'category',
      { name: 'Bridge', authMode: 'simple', inboundEnabled: true, outboundEnabled: false, callbackUrl: null, ipLockEnabled: false, actionFlags: { allowConversationUpsert: false } },
    ],
    [
      'secured channel: blank callback is null, no IP lock',
      form({ inboundEnabled: false, outboundEnabled: true, callbackUrl: '   ', ipLockEnabled: true }),
      'channel',
      { name: 'Bridge', authMode: 'secured', inboundEnabled: false, outboundEnabled: true, callbackUrl: null, ipLockEnabled: false, actionFlags: { allowMessageCreate: true } },
    ],
    [
      'secured category with callback',
      form({ outboundEnabled: true, callbackUrl: ' https://hook.example/cb ' }),
      'category',
      { name: 'Bridge', authMode: 'secured', inboundEnabled: true, outboundEnabled: true, callbackUrl: 'https://hook.example/cb', ipLockEnabled: false, actionFlags: { allowConversationUpsert: true } },
    ],
  ] as const)('%s', (_name, f, scope, body) => {
    expect(webhookBody(f, scope)).toEqual(body);
  });

  it('defaults per mode', () => {
    expect(defaultWebhookForm('simple').ipLockEnabled).toBe(true);
    expect(defaultWebhookForm('secured').ipLockEnabled).toBe(false);
  });
});

describe('webhook texts', () => {
  it.each([
    [null, 'Never sent'],
    ['retrying', 'Retrying'],
    ['pending', 'Queued'],
    ['delivered', 'Delivered'],
    ['bounced', 'Failed'],
  ])('delivery %s → %s', (status, label) => {
    expect(deliveryLabel(status)).toBe(label);
  });

  it('reads a list: missing mode is secured, flags on unless false, scope from the record', () => {
    const [a, b] = readWebhooks([
      { id: 1, name: 'A', scopeType: 'category', actionFlags: {}, ipLockEnabled: true },
      { id: 'w2', name: 'B', authMode: 'simple', actionFlags: { allowMessageCreate: false }, ipLockEnabled: true, lockedIp: '10.0.0.1' },
      { name: 'no id' },
    ]);
    expect([a.authMode, a.scopeType, behaviorText(a), ipLockText(a)]).toEqual(['secured', 'category', 'Create/reuse channels allowed', 'Waiting for first caller']);
    expect([b.authMode, behaviorText(b), ipLockText(b)]).toEqual(['simple', 'Channel posting blocked', '10.0.0.1']);
    expect(ipLockText({ ipLockEnabled: false, lockedIp: '1.1.1.1' })).toBe('Off');
  });
});
