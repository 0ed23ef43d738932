// Checking a pasted server template before it may be imported, and the
// preview built from it (display only).

export interface TemplatePreview {
  name: string;
  description: string;
  roles: Array<{ name: string; color: string | null; hoist: boolean; mentionable: boolean }>;
  categories: string[];
  channels: Array<{ name: string; kind: 'basic' | 'voice'; nsfw: boolean; overwrites: boolean }>;
  warnings: string[];
}

export type TemplateCheck = { ok: true; template: Record<string, unknown>; preview: TemplatePreview } | { ok: false; error: string };

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

const colorOf = (value: unknown) => (typeof value === 'number' && Number.isInteger(value) && value > 0 && value <= 0xffffff ? `#${value.toString(16).padStart(6, '0')}` : null);

/** The pasted text checked as a template: the messages of every fault, or the parsed template with its preview. */
export function checkTemplate(text: string): TemplateCheck {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return { ok: false, error: 'Invalid JSON format' };
  }
  if (!isObject(parsed)) return { ok: false, error: 'Template must be a valid JSON object' };
  const errors: string[] = [];
  if (typeof parsed.name !== 'string' || parsed.name.trim() === '') errors.push('Template must have a valid name');
  const roles = parsed.roles ?? [];
  const channels = parsed.channels ?? [];
  if (!Array.isArray(roles)) errors.push('Roles must be an array');
  if (!Array.isArray(channels)) errors.push('Channels must be an array');
  if (Array.isArray(roles)) {
    roles.forEach((r, i) => {
      if (!isObject(r) || typeof r.name !== 'string') errors.push(`Role at index ${i} is missing a valid name`);
    });
  }
  if (Array.isArray(channels)) {
    channels.forEach((c, i) => {
      if (!isObject(c) || typeof c.name !== 'string') errors.push(`Channel at index ${i} is missing a valid name`);
      if (!isObject(c) || typeof c.type !== 'number') errors.push(`Channel at index ${i} is missing a valid type`);
    });
  }
  if (errors.length > 0) return { ok: false, error: `Template validation failed: ${errors.join(', ')}` };

  const roleList = (roles as Record<string, unknown>[]).filter((r) => r.name !== '@everyone');
  const channelList = channels as Record<string, unknown>[];
  const warnings: string[] = [];
  for (const c of channelList) {
    if (c.type === 5) warnings.push(`Channel "${String(c.name)}" is an announcement channel - importing as basic channel`);
  }
  if (channelList.some((c) => c.type === 13)) warnings.push('Stage channels are not supported in Vantoria and will be skipped');
  if (channelList.some((c) => c.type === 15)) warnings.push('Forum channels are not supported in Vantoria and will be skipped');
  return {
    ok: true,
    template: parsed,
    preview: {
      name: parsed.name as string,
      description: typeof parsed.description === 'string' ? parsed.description : '',
      roles: roleList.map((r) => ({ name: r.name as string, color: colorOf(r.color), hoist: r.hoist === true, mentionable: r.mentionable === true })),
      categories: channelList.filter((c) => c.type === 4).map((c) => c.name as string),
      channels: channelList
        .filter((c) => c.type === 0 || c.type === 5 || c.type === 2)
        .map((c) => ({
          name: c.name as string,
          kind: c.type === 2 ? 'voice' : 'basic',
          nsfw: c.nsfw === true,
          overwrites: Array.isArray(c.permission_overwrites) && c.permission_overwrites.length > 0,
        })),
      warnings,
    },
  };
}

/** The digits of a typed authenticator code, or null unless there are exactly six. */
export function totpDigits(text: string): string | null {
  const digits = text.replace(/\D/g, '');
  return digits.length === 6 ? digits : null;
}

/** The console token as it is sent: upper-cased, at most 8 characters. */
export const importToken = (text: string) => text.trim().toUpperCase().slice(0, 8);
