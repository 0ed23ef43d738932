import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { isPlainObject } from '../../lib/storage';
import { useChannelStore, type RealmChannel } from '../../channels/store';
import { useUIStore } from '../../layout/store';
import { Button, Modal, NumberField, Radio, Select } from '../ui';
import { applyChannel, loadCategoryOverwrites, loadChannelEditor, loadEmoteNames, reloadChannelDraft, type ChannelEditorData } from './editorApi';
import { ScopedWebhooks, Section, SectionTabs, Toggle, UnsavedBar, useShake } from './editorFrame';
import {
  ARCHIVE_CHOICES,
  MAX_DURATION_CHOICES,
  SLOWMODE_MAX,
  addDomain,
  addTarget,
  channelDraftChanged,
  cyclePermission,
  draftSummary,
  firstTarget,
  isPrivate,
  keepTarget,
  accessLists,
  removalRefusal,
  removeChannelAccess,
  sameOverwrites,
  setPrivate,
  targetKey,
  type ChannelDraft,
  type TargetType,
} from './editorModel';
import { OverwriteEditor } from './OverwriteEditor';
import type { PermissionOverwrite } from '../../permissions';

// "Edit Channel": a draft of the channel's settings, theater settings and
// permission overwrites, sent only on Apply.

const NAME_EMOJI = ['🐱', '🌙', '⭐', '✨', '💬', '🎨', '🎵', '🔥'];
const BITRATES = [8, 32, 64, 96, 128, 256, 384];
const VIDEO_QUALITIES = ['720p', '1080p', '1440p'];
const FRAMERATES = [24, 48, 60];
const FORUM_LAYOUTS = [
  { value: 'list', label: 'List', hint: 'Compact rows' },
  { value: 'gallery', label: 'Gallery', hint: 'Image grid' },
  { value: 'user_choice', label: 'User Choice', hint: 'Users decide' },
];
const THREAD_TYPES = new Set(['basic', 'text', 'announcement', 'forum']);

const asChannel = (value: unknown): RealmChannel | null =>
  isPlainObject(value) && typeof value.id === 'string' && typeof value.name === 'string' ? ({ category_id: null, position: 0, type: 'basic', ...value } as RealmChannel) : null;

export function EditChannelModal() {
  const open = useUIStore((s) => s.activeModal === 'editChannel');
  const data = useUIStore((s) => (s.activeModal === 'editChannel' ? s.modalData : null));
  const close = useUIStore((s) => s.closeModal);
  // one record while the dialog is open: the editor loads once per record, and a reload would reset its draft
  const channel = useMemo(() => asChannel(isPlainObject(data) ? data.channel : null), [data]);
  if (!open || !channel) return null;
  return <ChannelEditor key={channel.id} channel={channel} close={close} />;
}

type SectionId = 'basic' | 'permissions' | 'webhooks';
const SECTIONS: ReadonlyArray<{ id: SectionId; label: string }> = [
  { id: 'basic', label: 'Basic Settings' },
  { id: 'permissions', label: 'Permissions' },
  { id: 'webhooks', label: 'Webhooks' },
];

function ChannelEditor({ channel, close }: { channel: RealmChannel; close: () => void }) {
  const [data, setData] = useState<ChannelEditorData | null>(null);
  const [loadError, setLoadError] = useState(false);
  const [emotes, setEmotes] = useState<string[] | null>(null);
  const [loaded, setLoaded] = useState<ChannelDraft | null>(null);
  const [draft, setDraft] = useState<ChannelDraft | null>(null);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [section, setSection] = useState<SectionId>('basic');
  const { anchor, shake } = useShake();

  useEffect(() => {
    let live = true;
    loadChannelEditor(channel).then(
      (d) => {
        if (!live) return;
        // the benchmarks time the drawing from here
        performance.mark('vantoria:channel-editor-data', { detail: { channelId: channel.id } });
        setData(d);
        setLoaded(d.draft);
        setDraft(d.draft);
      },
      () => live && setLoadError(true),
    );
    void loadEmoteNames().then((names) => live && setEmotes(names));
    return () => {
      live = false;
    };
  }, [channel]);

  const changed = loaded !== null && draft !== null && channelDraftChanged(loaded, draft);
  const tryClose = useCallback(() => (changed ? shake() : close()), [changed, shake, close]);
  const update = useCallback((patch: Partial<ChannelDraft>) => setDraft((d) => (d ? { ...d, ...patch } : d)), []);

  const apply = async () => {
    if (!loaded || !draft || saving) return;
    setSaving(true);
    setError(null);
    try {
      await applyChannel(channel.id, loaded, draft);
      setLoaded(draft);
      close();
    } catch {
      setError('Failed to update channel');
      // what the realm holds now is the base of the next Apply; the draft stays
      try {
        await useChannelStore
          .getState()
          .fetchChannels()
          .catch(() => {});
        setLoaded(await reloadChannelDraft(channel, draft));
      } catch {
        // the old loaded state stays
      }
    } finally {
      setSaving(false);
    }
  };

  const voice = channel.type === 'voice';
  const title = `Editing ${voice ? '' : '#'}${channel.name}`;
  const rules = channel.type === 'rules';

  return (
    <Modal open onClose={tryClose} title={title} className="max-w-4xl" bodyClassName="overflow-y-auto">
      <div ref={anchor} className="flex flex-col gap-3">
        {loadError ? (
          <p role="alert" className="text-sm text-danger">
            Failed to load channel editor data
          </p>
        ) : !data || !draft || !loaded ? (
          <div className="flex flex-col gap-1 text-sm text-text-hint" role="status">
            <span>Preparing channel editor…</span>
            <span>Loading channel permissions…</span>
          </div>
        ) : rules ? (
          <Section title="Rename System Channel" description="Realm Rules is a system channel. Only its display name can be changed.">
            <p className="text-xs text-text-hint">Realm Rules is managed by the Welcome Board. Rename is the only editable setting.</p>
            <NameField value={draft.name} onChange={(name) => update({ name })} emotes={emotes} />
          </Section>
        ) : (
          <>
            <SectionTabs sections={SECTIONS} value={section} onChange={setSection} />
            {section === 'basic' && <BasicSettings channel={channel} draft={draft} update={update} emotes={emotes} />}
            {section === 'permissions' && <ChannelPermissions draft={draft} data={data} update={update} />}
            {section === 'webhooks' && (
              <Section title="Webhooks" description="Manage inbound and outbound integrations for this channel.">
                <ScopedWebhooks
                  scopeType="channel"
                  scopeId={channel.id}
                  title="Channel Webhooks"
                  description="Use a channel webhook when an external service should post into this single channel and receive outbound callbacks for messages created here."
                />
              </Section>
            )}
          </>
        )}
        {error && (
          <p role="alert" className="text-sm text-danger">
            {error}
          </p>
        )}
        {changed && <UnsavedBar saving={saving} onDiscard={() => (setDraft(loaded), setError(null))} onApply={() => void apply()} />}
      </div>
    </Modal>
  );
}

function NameField({ value, onChange, emotes }: { value: string; onChange: (next: string) => void; emotes: string[] | null }) {
  const input = useRef<HTMLInputElement>(null);
  const [open, setOpen] = useState(false);
  const insert = (text: string) => {
    const el = input.current;
    const start = el?.selectionStart ?? value.length;
    const end = el?.selectionEnd ?? value.length;
    onChange(value.slice(0, start) + text + value.slice(end));
    const caret = start + text.length;
    requestAnimationFrame(() => {
      el?.focus();
      el?.setSelectionRange(caret, caret);
    });
  };
  return (
    <div className="flex flex-col gap-1">
      <label htmlFor="edit-channel-name" className="text-xs font-semibold uppercase text-text-secondary">
        Channel Name
      </label>
      <div className="flex gap-2">
        <input id="edit-channel-name" ref={input} className="flex-1 rounded border border-border bg-bg-input px-3 py-2" value={value} onChange={(e) => onChange(e.target.value)} />
        <Button size="sm" variant="secondary" aria-label="Insert channel-name expression" title="Insert channel-name expression" onClick={() => setOpen((o) => !o)}>
          🙂
        </Button>
      </div>
      {open && (
        <div className="rounded border border-border bg-bg-elevated p-2" aria-label="Channel Name Expressions" role="group">
          <div className="text-xs font-semibold uppercase text-text-hint">Channel Name Expressions</div>
          <div className="flex flex-wrap gap-1">
            {NAME_EMOJI.map((e) => (
              <button key={e} type="button" className="rounded px-1 hover:bg-bg-hover" onMouseDown={(ev) => ev.preventDefault()} onClick={() => insert(e)}>
                {e}
              </button>
            ))}
          </div>
          {emotes === null ? (
            <p className="text-xs text-text-hint">Loading server expressions…</p>
          ) : emotes.length === 0 ? (
            <p className="text-xs text-text-hint">No server expressions available.</p>
          ) : (
            <div className="flex flex-wrap gap-1">
              {emotes.map((name) => (
                <button key={name} type="button" className="rounded px-1 text-xs hover:bg-bg-hover" onMouseDown={(ev) => ev.preventDefault()} onClick={() => insert(`:${name}:`)}>
                  :{name}:
                </button>
              ))}
            </div>
          )}
        </div>
      )}
    </div>
  );
}

const selectClass = 'rounded bg-bg-input px-2 py-1.5';

function Field({ label, children }: { label: string; children: React.ReactNode }) {
  return (
    <label className="flex flex-col gap-1 text-sm">
      <span className="text-xs font-semibold uppercase text-text-secondary">{label}</span>
      {children}
    </label>
  );
}

function BasicSettings({ channel, draft, update, emotes }: { channel: RealmChannel; draft: ChannelDraft; update: (p: Partial<ChannelDraft>) => void; emotes: string[] | null }) {
  const categories = useChannelStore((s) => s.categories);
  const categoryName = categories.find((c) => c.id === draft.categoryId)?.name ?? null;
  return (
    <Section title="Basic Settings" description="Edit naming, category, slowmode, and voice defaults for this channel.">
      <div className="grid gap-4 md:grid-cols-[1fr_14rem]">
        <div className="flex flex-col gap-3">
          <NameField value={draft.name} onChange={(name) => update({ name })} emotes={emotes} />
          <Field label="Category">
            <Select className={selectClass} value={draft.categoryId ?? ''} onChange={(e) => update({ categoryId: e.target.value || null })}>
              <option value="">Uncategorized</option>
              {categories.map((c) => (
                <option key={c.id} value={c.id}>
                  {c.name}
                </option>
              ))}
            </Select>
          </Field>
          <Field label="Description (optional)">
            <textarea className={selectClass} placeholder="What is this channel for?" value={draft.description} onChange={(e) => update({ description: e.target.value })} />
          </Field>
          <Field label="Slowmode">
            <NumberField min={0} max={SLOWMODE_MAX} className={selectClass} value={draft.slowmode} onChange={(e) => update({ slowmode: Number(e.target.value) || 0 })} />
            <span className="text-xs text-text-hint">0-21600 seconds (0-6 hours). 0 = Off</span>
          </Field>
          {THREAD_TYPES.has(draft.type) && (
            <Field label="Thread Auto-Archive">
              <Select className={selectClass} value={draft.threadAutoArchive} onChange={(e) => update({ threadAutoArchive: Number(e.target.value) })}>
                {ARCHIVE_CHOICES.map((c) => (
                  <option key={c.value} value={c.value}>
                    {c.label}
                  </option>
                ))}
              </Select>
            </Field>
          )}
          {draft.type === 'theater' && <TheaterSettingsPanel draft={draft} update={update} />}
          {draft.type === 'forum' && (
            <fieldset className="flex flex-col gap-1 text-sm">
              <legend className="text-xs font-semibold uppercase text-text-secondary">Forum Layout</legend>
              {FORUM_LAYOUTS.map((l) => (
                <label key={l.value} className="flex items-center gap-2">
                  <Radio name="forum-layout" checked={draft.forumLayout === l.value} onChange={() => update({ forumLayout: l.value })} />
                  <span>{l.label}</span>
                  <span className="text-xs text-text-hint">{l.hint}</span>
                </label>
              ))}
            </fieldset>
          )}
          <Toggle label="Mark as NSFW (age-restricted)" checked={draft.nsfw} onChange={(nsfw) => update({ nsfw })} />
          <Toggle label="Allow Channel Name to Have Spaces & Caps" checked={draft.allowDisplayName} onChange={(allowDisplayName) => update({ allowDisplayName })} />
          {draft.type === 'voice' && <VoiceDefaults draft={draft} update={update} />}
          <p className="text-xs text-text-hint" data-testid="draft-summary">
            Current Draft: {draftSummary(draft, categoryName)}
          </p>
        </div>
        <aside className="flex flex-col gap-1 rounded bg-bg-input p-3 text-sm">
          <span className="text-xs text-text-hint">{categoryName ? `Category Linked: ${categoryName}` : 'Uncategorized'}</span>
          <span className="font-semibold">
            {channel.type === 'voice' ? '🔊' : '#'} {draft.name}
          </span>
        </aside>
      </div>
    </Section>
  );
}

function VoiceDefaults({ draft, update }: { draft: ChannelDraft; update: (p: Partial<ChannelDraft>) => void }) {
  return (
    <fieldset className="flex flex-col gap-2">
      <legend className="font-semibold">Voice Defaults</legend>
      <Field label="Bitrate">
        <Select className={selectClass} value={draft.bitrate} onChange={(e) => update({ bitrate: Number(e.target.value) })}>
          {BITRATES.map((k) => (
            <option key={k} value={k * 1000}>
              {k} kbps
            </option>
          ))}
        </Select>
      </Field>
      <Field label="User Join Limit">
        <input type="range" min={0} max={99} value={draft.userLimit} onChange={(e) => update({ userLimit: Number(e.target.value) })} />
        <span className="text-xs text-text-hint">{draft.userLimit === 0 ? 'Unlimited' : `${draft.userLimit} users`}</span>
      </Field>
      <Field label="Default Video Quality">
        <Select className={selectClass} value={draft.videoQualityMode} onChange={(e) => update({ videoQualityMode: e.target.value })}>
          {VIDEO_QUALITIES.map((q) => (
            <option key={q} value={q}>
              {q}
            </option>
          ))}
        </Select>
      </Field>
      <Field label="Default Framerate">
        <Select className={selectClass} value={draft.defaultFramerate} onChange={(e) => update({ defaultFramerate: Number(e.target.value) })}>
          {FRAMERATES.map((f) => (
            <option key={f} value={f}>
              {f} fps
            </option>
          ))}
        </Select>
      </Field>
    </fieldset>
  );
}

function TheaterSettingsPanel({ draft, update }: { draft: ChannelDraft; update: (p: Partial<ChannelDraft>) => void }) {
  const [domain, setDomain] = useState('');
  const t = draft.theater;
  if (!t) return null;
  const set = (patch: Partial<typeof t>) => update({ theater: { ...t, ...patch } });
  const add = () => {
    update({ domains: addDomain(draft.domains, domain) });
    setDomain('');
  };
  return (
    <fieldset className="flex flex-col gap-2">
      <legend className="font-semibold">Theater Settings</legend>
      <Field label="Max Video Duration">
        <Select className={selectClass} value={t.maxDuration} onChange={(e) => set({ maxDuration: Number(e.target.value) })}>
          {MAX_DURATION_CHOICES.map((c) => (
            <option key={c.value} value={c.value}>
              {c.label}
            </option>
          ))}
        </Select>
      </Field>
      <Toggle label="Open Video Queuing" hint="Any viewer can add videos to the queue" checked={t.openQueuing} onChange={(openQueuing) => set({ openQueuing })} />
      <Toggle label="Auto-Advance Queue" hint="Automatically play next video when current ends" checked={t.autoAdvance} onChange={(autoAdvance) => set({ autoAdvance })} />
      <Toggle label="Emoji Reactions" hint="Allow viewers to send floating emoji reactions" checked={t.reactions} onChange={(reactions) => set({ reactions })} />
      <Toggle label="Skip Voting" hint="Allow viewers to vote to skip current video" checked={t.skipVoting} onChange={(skipVoting) => set({ skipVoting })} />
      <Toggle label="Queue Upvoting" hint="Allow viewers to upvote queue items" checked={t.queueVoting} onChange={(queueVoting) => set({ queueVoting })} />
      <div className="flex flex-col gap-1 text-sm">
        <span className="text-xs font-semibold uppercase text-text-secondary">Domain Allowlist</span>
        <span className="text-xs text-text-hint">Restrict video sources to specific domains. Leave empty to allow all.</span>
        <div className="flex gap-2">
          <input
            aria-label="Domain"
            className={`${selectClass} flex-1`}
            value={domain}
            onChange={(e) => setDomain(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter') {
                e.preventDefault();
                add();
              }
            }}
          />
          <Button size="sm" onClick={add}>
            Add
          </Button>
        </div>
        <ul data-testid="domain-list">
          {draft.domains.map((d) => (
            <li key={d} className="flex items-center justify-between">
              <span>{d}</span>
              <button type="button" aria-label={`Remove ${d}`} className="px-1 text-text-hint hover:text-danger" onClick={() => update({ domains: draft.domains.filter((x) => x !== d) })}>
                X
              </button>
            </li>
          ))}
        </ul>
      </div>
    </fieldset>
  );
}

function ChannelPermissions({ draft, data, update }: { draft: ChannelDraft; data: ChannelEditorData; update: (p: Partial<ChannelDraft>) => void }) {
  const { roles, members } = data;
  const categories = useChannelStore((s) => s.categories);
  const category = categories.find((c) => c.id === draft.categoryId) ?? null;
  const [categoryHeld, setCategoryHeld] = useState<{ id: string; list: PermissionOverwrite[] } | null>(null);
  const categoryOverwrites = categoryHeld && categoryHeld.id === draft.categoryId ? categoryHeld.list : null;
  const [syncing, setSyncing] = useState(false);
  const [notice, setNotice] = useState<string | null>(null);
  const [added, setAdded] = useState<ReadonlySet<string>>(() => new Set());
  const [selected, setSelected] = useState<string | null>(() => firstTarget(roles, members));
  const overwrites = draft.overwrites;
  const privateOn = isPrivate(overwrites, roles);

  useEffect(() => {
    const id = draft.categoryId;
    if (!id) return;
    let live = true;
    loadCategoryOverwrites(id).then(
      (list) => live && setCategoryHeld({ id, list }),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [draft.categoryId]);

  const lists = useMemo(() => accessLists(overwrites, roles, members, added), [overwrites, roles, members, added]);
  const shown = keepTarget(selected, lists, roles, members);
  const setOverwrites = (next: PermissionOverwrite[]) => update({ overwrites: next });

  const sync = async () => {
    const id = draft.categoryId;
    if (!id) return;
    setSyncing(true);
    try {
      const list = await loadCategoryOverwrites(id);
      setCategoryHeld({ id, list });
      setOverwrites(list.map((o) => ({ ...o })));
      setNotice('Category permissions copied into the draft. Apply to save them.');
    } catch {
      // the banner stays as it was
    } finally {
      setSyncing(false);
    }
  };

  const synced = categoryOverwrites !== null && sameOverwrites(overwrites, categoryOverwrites);

  return (
    <Section title="Permissions" description="Use permissions to customize this channel.">
      <div className="flex flex-col gap-1 rounded bg-bg-input p-3 text-sm" data-testid="sync-banner">
        <span>{category ? `${synced ? 'Permissions synced with category: ' : 'Permissions not synced with category: '}"${category.name}"` : 'Channel is not linked to a category'}</span>
        <span className="text-xs text-text-hint">{category ? 'Copy category overwrites into this draft or keep the channel customized.' : 'Assign a category to compare or sync permissions.'}</span>
        {category && (
          <Button size="sm" variant="secondary" className="self-start" disabled={syncing} onClick={() => void sync()}>
            {syncing ? 'Syncing…' : 'Sync Now'}
          </Button>
        )}
      </div>
      <Toggle
        label="Private Channel"
        hint="By making this channel private, only selected roles or members are able to view."
        checked={privateOn}
        onChange={(on) => setOverwrites(setPrivate(overwrites, on, roles, members))}
      />
      <OverwriteEditor
        overwrites={overwrites}
        roles={roles}
        members={members}
        lists={lists}
        selected={shown}
        onSelect={setSelected}
        onAdd={(type: TargetType, id) => {
          setAdded((s) => new Set(s).add(targetKey(type, id)));
          setOverwrites(addTarget(overwrites, type, id, privateOn));
          setSelected(targetKey(type, id));
          setNotice(null);
        }}
        onRemove={(type, id) => {
          const refusal = removalRefusal(type, id, roles, members);
          setNotice(refusal);
          if (!refusal) setOverwrites(removeChannelAccess(overwrites, type, id));
        }}
        onCycle={(type, id, mask) => setOverwrites(cyclePermission(overwrites, type, id, mask))}
        removeTitle="Remove access to channel"
        heading="Who can access this channel?"
        subheading="Add a role or member, then tune their permissions."
        panelHint="Adjust every permission for the selected role or member. Changes stay in the draft until Apply."
        notice={notice}
      />
    </Section>
  );
}
