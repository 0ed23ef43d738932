import { useCallback, useEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { pickVariantAddress, readManifest } from '../../expressions';
import { safeUrl } from '../../lib/safeUrl';
import { useAuthStore } from '../../auth/store';
import { realmInView } from '../../realms/port';
import { useServerStore } from '../../realms/store';
import { OnboardingFlow } from '../realms';
import { Button, Checkbox, FormError } from '../ui';
import { SortableList } from '../dnd';
import { adminDelete, adminGet, adminPost, adminPut, asList, confirmAction, errorText, notify } from './adminRequest';
import { AnswerEmojiPicker, type AnswerEmote } from './AnswerEmojiPicker';
import { useWelcomeFlag } from './welcomeFlag';
import {
  grantableRoles,
  readAnswer,
  readQuestion,
  readWelcomeBoard,
  revealableChannels,
  toggleId,
  welcomeReady,
  type Choice,
  type WelcomeAnswer,
  type WelcomeBoard,
  type WelcomeQuestion,
  type WelcomeRule,
} from './welcomeRules';

const fieldClass = 'w-full rounded border border-border bg-bg-input px-3 py-2 text-sm text-text-primary';

/**
 * A text saved when the field loses focus, and also when it goes away with
 * unsaved text (the tab or the modal closed while typing).
 */
function SavedText({ label, value, onSave, placeholder }: { label: string; value: string; onSave: (text: string) => Promise<void>; placeholder?: string }) {
  const [draft, setDraft] = useState(value);
  const latest = useRef({ draft: value, saved: value, onSave });
  useEffect(() => {
    latest.current.onSave = onSave;
  }, [onSave]);
  const flush = useCallback(() => {
    const l = latest.current;
    if (l.draft === l.saved) return;
    l.saved = l.draft;
    void l.onSave(l.draft);
  }, []);
  useEffect(() => flush, [flush]);
  return (
    <input
      className={fieldClass}
      aria-label={label}
      placeholder={placeholder}
      value={draft}
      onChange={(e) => {
        latest.current.draft = e.target.value;
        setDraft(e.target.value);
      }}
      onBlur={flush}
    />
  );
}

const LOAD_FAILED = 'Failed to load Welcome Board settings';
const fetchBoard = async () => readWelcomeBoard(await adminGet('/api/admin/welcome', LOAD_FAILED));

interface BoardChoices {
  roles: Choice[];
  channels: Choice[];
  emotes: AnswerEmote[];
}

/** What answers can give: roles, channels, and the realm's first 72 emotes (none when they fail to load). */
async function fetchChoices(): Promise<BoardChoices> {
  const base = realmInView();
  const [roles, channels, emotes] = await Promise.all([
    adminGet('/api/roles', LOAD_FAILED),
    adminGet('/api/channels', LOAD_FAILED),
    adminGet('/api/expressions/manifest', '').then(
      (reply) =>
        readManifest(reply)
          .emotes.slice(0, 72)
          .map((e) => ({ name: e.name, src: pickVariantAddress(e, base, 64) }))
          .filter((e): e is AnswerEmote => e.src !== null),
      () => [],
    ),
  ]);
  return { roles: grantableRoles(asList(roles, 'roles')), channels: revealableChannels(asList(channels, 'channels')), emotes };
}

/** The realm in view with the token its client uses. */
function useRealmAccess(): { url: string | null; token: string | null } {
  const central = useAuthStore((s) => s.user?.accountType === 'central');
  const sessionToken = useAuthStore((s) => s.token);
  const activeUrl = useServerStore((s) => s.activeServerUrl);
  const entryToken = useServerStore((s) => s.servers.find((e) => e.url === s.activeServerUrl)?.token ?? null);
  const sessionUrl = useAuthStore((s) => s.serverUrl);
  return central ? { url: activeUrl, token: entryToken } : { url: sessionUrl, token: sessionToken };
}

/** A checklist of ids, saved as a whole on each change. */
function IdChecklist({ title, choices, selected, onChange }: { title: string; choices: readonly Choice[]; selected: readonly string[]; onChange: (next: string[]) => void }) {
  return (
    <details className="text-xs">
      <summary className="cursor-pointer text-text-hint">{`${title} (${selected.length})`}</summary>
      <div className="mt-1 flex flex-wrap gap-x-3 gap-y-1">
        {choices.length === 0 && <span className="text-text-hint">None available</span>}
        {choices.map((c) => (
          <label key={c.id} className="flex items-center gap-1">
            <Checkbox checked={selected.includes(c.id)} onChange={() => onChange(toggleId(selected, c.id))} />
            {c.name}
          </label>
        ))}
      </div>
    </details>
  );
}

/** An answer's emoji or emote, chosen from the picker and saved at once. */
function AnswerEmoji({ answer, emotes, onPick }: { answer: WelcomeAnswer; emotes: readonly AnswerEmote[]; onPick: (emoji: string | null) => void }) {
  const [open, setOpen] = useState(false);
  const emote = answer.emoji && /^:[^:\s]+:$/.test(answer.emoji) ? emotes.find((e) => `:${e.name}:` === answer.emoji) : undefined;
  return (
    <span className="relative shrink-0">
      <button type="button" aria-label="Answer emoji" aria-expanded={open} className="flex h-9 min-w-9 items-center justify-center rounded border border-border px-1 text-lg" onClick={() => setOpen((o) => !o)}>
        {emote ? <img src={emote.src} alt={answer.emoji ?? ''} className="h-6 w-6 object-contain" /> : (answer.emoji ?? <span className="text-xs text-text-hint">Emoji</span>)}
      </button>
      {open && (
        <AnswerEmojiPicker
          value={answer.emoji}
          emotes={emotes}
          onClose={() => setOpen(false)}
          onPick={(emoji) => {
            setOpen(false);
            onPick(emoji);
          }}
        />
      )}
    </span>
  );
}

/** The welcome board new members go through: questions with answers, rules, background and the switch. */
export function WelcomeTab() {
  const [board, setBoard] = useState<WelcomeBoard | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [bg, setBg] = useState('');
  const [rulesDraft, setRulesDraft] = useState<{ mode: 'structured' | 'markdown'; markdown: string; rules: WelcomeRule[] } | null>(null);
  const [choices, setChoices] = useState<BoardChoices>({ roles: [], channels: [], emotes: [] });
  const [previewing, setPreviewing] = useState(false);
  const access = useRealmAccess();
  const realmUrl = access.url;

  const apply = useCallback((next: WelcomeBoard) => {
    useWelcomeFlag.setState({ enabled: next.enabled });
    setBoard(next);
    setBg(next.bg);
    setRulesDraft((d) => d ?? { mode: next.rulesMode, markdown: next.rulesMarkdown, rules: next.rules });
  }, []);

  useEffect(() => {
    let live = true;
    Promise.all([fetchBoard(), fetchChoices()]).then(
      ([next, offered]) => {
        if (!live) return;
        setChoices(offered);
        apply(next);
      },
      (err: unknown) => live && setError(errorText(err, LOAD_FAILED)),
    );
    return () => {
      live = false;
    };
  }, [apply]);

  const guarded = async (run: () => Promise<unknown>, fallback: string) => {
    try {
      await run();
    } catch (err) {
      notify(errorText(err, fallback));
    }
  };

  const setQuestion = (q: WelcomeQuestion) => setBoard((b) => b && { ...b, questions: b.questions.map((x) => (x.id === q.id ? q : x)) });

  if (error) return <FormError error={error} className="rounded border border-danger p-3 text-sm" />;
  if (!board || !rulesDraft) return <p className="text-sm text-text-hint">Loading...</p>;

  const ready = welcomeReady(board);
  const bgPreview = safeUrl(bg, realmUrl);

  const setEnabled = (enabled: boolean) =>
    guarded(async () => {
      if (enabled && !ready) return;
      await adminPut('/api/admin/welcome/settings', { welcome_board_enabled: enabled }, 'Save failed');
      setBoard((b) => b && { ...b, enabled });
      useWelcomeFlag.setState({ enabled });
    }, 'Save failed');

  const addQuestion = () =>
    guarded(async () => {
      const reply = await adminPost('/api/admin/welcome/questions', { question: 'New question', allow_multiple: false, required: false }, 'Failed to add question');
      const q = typeof reply === 'object' && reply !== null ? readQuestion(reply as Record<string, unknown>) : null;
      if (q) setBoard((b) => b && { ...b, questions: [...b.questions, q] });
      else apply(await fetchBoard());
    }, 'Failed to add question');

  const updateQuestion = (q: WelcomeQuestion, change: Partial<WelcomeQuestion>) =>
    guarded(async () => {
      await adminPut(`/api/admin/welcome/questions/${encodeURIComponent(q.id)}`, change, 'Failed to update question');
      setBoard((b) => b && { ...b, questions: b.questions.map((x) => (x.id === q.id ? { ...x, ...change } : x)) });
    }, 'Failed to update question');

  const removeQuestion = (q: WelcomeQuestion) =>
    guarded(async () => {
      await adminDelete(`/api/admin/welcome/questions/${encodeURIComponent(q.id)}`, 'Failed to delete question');
      setBoard((b) => b && { ...b, questions: b.questions.filter((x) => x.id !== q.id) });
    }, 'Failed to delete question');

  const addAnswer = (q: WelcomeQuestion) =>
    guarded(async () => {
      const reply = await adminPost(`/api/admin/welcome/questions/${encodeURIComponent(q.id)}/answers`, { text: 'New answer', emoji: null, role_ids: [], channel_ids: [] }, 'Failed to add answer');
      const a = typeof reply === 'object' && reply !== null ? readAnswer(reply as Record<string, unknown>) : null;
      if (a) setQuestion({ ...q, answers: [...q.answers, a] });
      else apply(await fetchBoard());
    }, 'Failed to add answer');

  // shown at once; a refused change puts the answer back as it was
  const updateAnswer = (answerId: string, change: Partial<Omit<WelcomeAnswer, 'id'>>) => {
    const patch = (fn: (a: WelcomeAnswer) => WelcomeAnswer) =>
      setBoard((b) => b && { ...b, questions: b.questions.map((q) => ({ ...q, answers: q.answers.map((a) => (a.id === answerId ? fn(a) : a)) })) });
    const before = board.questions.flatMap((q) => q.answers).find((a) => a.id === answerId);
    patch((a) => ({ ...a, ...change }));
    return adminPut(`/api/admin/welcome/answers/${encodeURIComponent(answerId)}`, change, 'Failed to update answer').then(
      () => undefined,
      (err: unknown) => {
        if (before) patch(() => before);
        notify(errorText(err, 'Failed to update answer'));
      },
    );
  };

  // the new order goes to the realm at once; a refusal puts the old one back
  const reorderQuestions = (next: WelcomeQuestion[]) => {
    const before = board.questions;
    setBoard((b) => b && { ...b, questions: next });
    void adminPut('/api/admin/welcome/questions/reorder', { ids: next.map((q) => q.id) }, 'Failed to reorder questions').catch((err: unknown) => {
      setBoard((b) => b && { ...b, questions: before });
      notify(errorText(err, 'Failed to reorder questions'));
    });
  };

  const removeAnswer = (q: WelcomeQuestion, answerId: string) =>
    guarded(async () => {
      await adminDelete(`/api/admin/welcome/answers/${encodeURIComponent(answerId)}`, 'Failed to delete answer');
      setQuestion({ ...q, answers: q.answers.filter((a) => a.id !== answerId) });
    }, 'Failed to delete answer');

  const saveRules = () =>
    guarded(async () => {
      await adminPut('/api/admin/welcome/rules', { rulesMode: rulesDraft.mode, rulesMarkdown: rulesDraft.markdown, rules: rulesDraft.rules.map((r, i) => ({ ...r, position: i })) }, 'Failed to save rules');
      setBoard((b) => b && { ...b, rulesMode: rulesDraft.mode, rulesMarkdown: rulesDraft.markdown, rules: rulesDraft.rules });
    }, 'Failed to save rules');

  return (
    <div className="flex flex-col gap-5" data-testid="admin-welcome">
      <section className="flex flex-col gap-1 text-sm">
        <label className="flex items-center gap-2 font-medium">
          <Checkbox checked={board.enabled} disabled={!board.enabled && !ready} onChange={(e) => void setEnabled(e.target.checked)} />
          Enable Welcome Board
        </label>
        <p className="text-text-hint">{board.enabled ? 'Enabled' : 'Not Configured'}</p>
        <p className="text-xs text-text-hint">{ready ? 'Board is configured and ready to enable.' : 'Requires ≥2 questions and at least 1 rule to enable.'}</p>
      </section>

      <section className="flex flex-col gap-2 text-sm">
        <label className="flex flex-col gap-1">
          <span className="font-medium">Background Image URL</span>
          <input className={fieldClass} value={bg} onChange={(e) => setBg(e.target.value)} />
        </label>
        {bgPreview && <img src={bgPreview} alt="" className="h-24 w-48 rounded object-cover" />}
        <div>
          <Button size="sm" variant="secondary" onClick={() => void guarded(() => adminPut('/api/admin/welcome/settings', { welcome_board_bg: bg.trim() || null }, 'Save failed'), 'Save failed')}>
            Save Background
          </Button>
        </div>
      </section>

      <section className="flex flex-col gap-3">
        <h4 className="font-semibold">Questions</h4>
        <SortableList items={board.questions} idOf={(q) => q.id} onReorder={reorderQuestions}>
        {(q, handle, i) => (
          <div className="mb-3 flex flex-col gap-2 rounded border border-border bg-bg-elevated p-3 text-sm" data-testid={`welcome-question-${i}`}>
            <div className="flex items-center gap-1">
              {handle}
              <SavedText label="Question" value={q.question} onSave={(text) => updateQuestion(q, { question: text })} />
            </div>
            <div className="flex flex-wrap items-center gap-4">
              <label className="flex items-center gap-1">
                <Checkbox checked={q.allow_multiple} onChange={(e) => void updateQuestion(q, { allow_multiple: e.target.checked })} />
                Multi
              </label>
              <label className="flex items-center gap-1">
                <Checkbox checked={q.required} onChange={(e) => void updateQuestion(q, { required: e.target.checked })} />
                Required
              </label>
              <Button size="sm" variant="ghost" className="ml-auto" onClick={() => confirmAction('Delete this question?') && void removeQuestion(q)}>
                Delete Question
              </Button>
            </div>
            {q.answers.map((a) => (
              <div key={a.id} className="ml-4 flex flex-col gap-1" data-testid={`welcome-answer-${a.id}`}>
                <div className="flex items-center gap-2">
                  <AnswerEmoji answer={a} emotes={choices.emotes} onPick={(emoji) => void updateAnswer(a.id, { emoji })} />
                  <SavedText label="Answer" value={a.text} onSave={(text) => updateAnswer(a.id, { text })} />
                  <Button size="sm" variant="ghost" onClick={() => void removeAnswer(q, a.id)}>
                    Remove
                  </Button>
                </div>
                <IdChecklist title="Grant Roles" choices={choices.roles} selected={a.role_ids} onChange={(role_ids) => void updateAnswer(a.id, { role_ids })} />
                <IdChecklist title="Reveal Channels" choices={choices.channels} selected={a.channel_ids} onChange={(channel_ids) => void updateAnswer(a.id, { channel_ids })} />
              </div>
            ))}
            <div className="ml-4">
              <Button size="sm" variant="secondary" onClick={() => void addAnswer(q)}>
                Add Answer
              </Button>
            </div>
          </div>
        )}
        </SortableList>
        <div>
          <Button size="sm" onClick={() => void addQuestion()}>
            Add Question
          </Button>
        </div>
      </section>

      <section className="flex flex-col gap-2 text-sm" data-testid="welcome-rules">
        <h4 className="font-semibold">Rules</h4>
        <div className="flex gap-2">
          {(['structured', 'markdown'] as const).map((mode) => (
            <Button key={mode} size="sm" variant={rulesDraft.mode === mode ? 'primary' : 'secondary'} aria-pressed={rulesDraft.mode === mode} onClick={() => setRulesDraft({ ...rulesDraft, mode })}>
              {mode === 'structured' ? 'Structured' : 'Markdown'}
            </Button>
          ))}
        </div>
        {rulesDraft.mode === 'markdown' ? (
          <textarea className={fieldClass} aria-label="Rules markdown" rows={5} value={rulesDraft.markdown} onChange={(e) => setRulesDraft({ ...rulesDraft, markdown: e.target.value })} />
        ) : (
          <>
            <SortableList items={rulesDraft.rules} idOf={(r) => r.id} onReorder={(rules) => setRulesDraft({ ...rulesDraft, rules })}>
            {(r, handle, i) => (
              <div className="mb-2 flex items-center gap-2">
                {handle}
                <input
                  className={fieldClass}
                  aria-label={`Rule ${i + 1}`}
                  value={r.content}
                  onChange={(e) => setRulesDraft({ ...rulesDraft, rules: rulesDraft.rules.map((x) => (x.id === r.id ? { ...x, content: e.target.value } : x)) })}
                />
                <Button size="sm" variant="ghost" onClick={() => setRulesDraft({ ...rulesDraft, rules: rulesDraft.rules.filter((x) => x.id !== r.id) })}>
                  Remove
                </Button>
              </div>
            )}
            </SortableList>
            <div>
              <Button size="sm" variant="secondary" onClick={() => setRulesDraft({ ...rulesDraft, rules: [...rulesDraft.rules, { id: `local-${crypto.randomUUID()}`, content: '' }] })}>
                Add Rule
              </Button>
            </div>
          </>
        )}
        <div>
          <Button size="sm" onClick={() => void saveRules()}>
            Save Rules
          </Button>
        </div>
      </section>

      <section>
        <Button
          size="sm"
          variant="danger"
          onClick={() => void guarded(async () => {
            await adminPost('/api/admin/welcome/reset-onboarding', {}, 'Reset failed');
          }, 'Reset failed')}
        >
          Reset All Users Onboarding
        </Button>
        <Button size="sm" variant="secondary" className="ml-2" disabled={!realmUrl} onClick={() => setPreviewing(true)}>
          Preview Welcome Board
        </Button>
      </section>
      {previewing &&
        realmUrl &&
        createPortal(
          // above the settings modal
          <div className="fixed inset-0 z-[60]" data-testid="welcome-preview">
            <OnboardingFlow url={realmUrl} token={access.token} realmName={null} preview onDone={() => setPreviewing(false)} />
          </div>,
          document.body,
        )}
    </div>
  );
}
