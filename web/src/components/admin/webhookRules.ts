// Webhooks: reading the realm's list, the one body every editor sends, and
// the texts of a webhook's state. Full secrets never pass through here: the
// list carries only `secretPreview`.

export type WebhookMode = 'simple' | 'secured';
export type WebhookScope = 'channel' | 'category';

export interface Webhook {
  id: string;
  name: string;
  enabled: boolean;
  authMode: WebhookMode;
  inboundEnabled: boolean;
  inboundUrl: string | null;
  outboundEnabled: boolean;
  callbackUrl: string | null;
  ipLockEnabled: boolean;
  lockedIp: string | null;
  /** the scope's action flag (message posting or channel upsert); on unless false */
  actionAllowed: boolean;
  secretPreview: string | null;
  lastDeliveryStatus: string | null;
  lastDeliveryAt: number | null;
  lastDeliveryError: string | null;
  scopeType: WebhookScope;
  scopeName: string | null;
}

export interface WebhookForm {
  name: string;
  authMode: WebhookMode;
  inboundEnabled: boolean;
  outboundEnabled: boolean;
  callbackUrl: string;
  ipLockEnabled: boolean;
  actionAllowed: boolean;
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const text = (v: unknown) => (typeof v === 'string' && v !== '' ? v : null);

export function readWebhooks(list: readonly unknown[], scopeType?: WebhookScope): Webhook[] {
  const out: Webhook[] = [];
  for (const w of list) {
    if (!isObject(w)) continue;
    const id = typeof w.id === 'number' && Number.isFinite(w.id) ? String(w.id) : text(w.id);
    if (id === null) continue;
    const scope: WebhookScope = scopeType ?? (w.scopeType === 'category' ? 'category' : 'channel');
    const flags = isObject(w.actionFlags) ? w.actionFlags : {};
    const flag = scope === 'category' ? flags.allowConversationUpsert : flags.allowMessageCreate;
    out.push({
      id,
      name: typeof w.name === 'string' ? w.name : '',
      enabled: w.enabled !== false,
      authMode: w.authMode === 'simple' ? 'simple' : 'secured',
      inboundEnabled: w.inboundEnabled !== false,
      inboundUrl: text(w.inboundUrl),
      outboundEnabled: w.outboundEnabled === true,
      callbackUrl: text(w.callbackUrl),
      ipLockEnabled: w.ipLockEnabled === true,
      lockedIp: text(w.lockedIp),
      actionAllowed: flag !== false,
      secretPreview: text(w.secretPreview),
      lastDeliveryStatus: text(w.lastDeliveryStatus),
      lastDeliveryAt: typeof w.lastDeliveryAt === 'number' ? w.lastDeliveryAt : null,
      lastDeliveryError: text(w.lastDeliveryError),
      scopeType: scope,
      scopeName: text(w.scopeName),
    });
  }
  return out;
}

/** The form's defaults for a mode: inbound on, outbound off, IP lock on only for simple, the action flag on. */
export const defaultWebhookForm = (authMode: WebhookMode): WebhookForm => ({
  name: '',
  authMode,
  inboundEnabled: true,
  outboundEnabled: false,
  callbackUrl: '',
  ipLockEnabled: authMode === 'simple',
  actionAllowed: true,
});

export const formOfWebhook = (w: Webhook): WebhookForm => ({
  name: w.name,
  authMode: w.authMode,
  inboundEnabled: w.inboundEnabled,
  outboundEnabled: w.outboundEnabled,
  callbackUrl: w.callbackUrl ?? '',
  ipLockEnabled: w.ipLockEnabled,
  actionAllowed: w.actionAllowed,
});

/**
 * The body of a create or an edit, from any editor. A simple webhook is
 * always inbound (it has no other use), never outbound, and only it has an IP lock.
 */
export function webhookBody(form: WebhookForm, scopeType: WebhookScope) {
  const secured = form.authMode === 'secured';
  const callback = form.callbackUrl.trim();
  return {
    name: form.name.trim(),
    authMode: form.authMode,
    inboundEnabled: secured ? form.inboundEnabled : true,
    outboundEnabled: secured ? form.outboundEnabled : false,
    callbackUrl: secured && callback ? callback : null,
    ipLockEnabled: secured ? false : form.ipLockEnabled,
    actionFlags: scopeType === 'category' ? { allowConversationUpsert: form.actionAllowed } : { allowMessageCreate: form.actionAllowed },
  };
}

export function deliveryLabel(status: string | null): string {
  if (status === null) return 'Never sent';
  if (status === 'retrying') return 'Retrying';
  if (status === 'pending') return 'Queued';
  if (status === 'delivered') return 'Delivered';
  return 'Failed';
}

export const ipLockText = (w: Pick<Webhook, 'ipLockEnabled' | 'lockedIp'>) => (!w.ipLockEnabled ? 'Off' : (w.lockedIp ?? 'Waiting for first caller'));

export function behaviorText(w: Pick<Webhook, 'scopeType' | 'actionAllowed'>): string {
  if (w.scopeType === 'category') return w.actionAllowed ? 'Create/reuse channels allowed' : 'Create/reuse channels blocked';
  return w.actionAllowed ? 'Channel posting allowed' : 'Channel posting blocked';
}
