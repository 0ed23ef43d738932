import { useCallback, useEffect, useRef, useState } from 'react';
import { safeUrl } from '../../lib/safeUrl';
import { useAuthStore } from '../../stores/authStore';
import { Button, FormError } from '../ui';
import { adminDelete, adminGet, adminPost, adminPut, confirmAction, errorText, notify } from './adminRequest';
import { readAnswer, readQuestion, readWelcomeBoard, welcomeReady, type WelcomeBoard, type WelcomeQuestion, type WelcomeRule } from './welcomeRules';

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

const fetchBoard = async () => readWelcomeBoard(await adminGet('/api/admin/welcome', 'Failed to load Welcome Board settings'));

/** The welcome board new members go through: questions with answers, rules, background and the switch. */
export function WelcomeTab() {
  const [board, setBoard] = useState<WelcomeBoard | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [bg, setBg] = useState('');
  const [rulesDraft, setRulesDraft] = useState<{ mode: 'structured' | 'markdown'; markdown: string; rules: WelcomeRule[] } | null>(null);
  const realmUrl = useAuthStore((s) => s.serverUrl);

  const apply = useCallback((next: WelcomeBoard) => {
    setBoard(next);
    setBg(next.bg);
    setRulesDraft((d) => d ?? { mode: next.rulesMode, markdown: next.rulesMarkdown, rules: next.rules });
  }, []);

  useEffect(() => {
    let live = true;
    fetchBoard().then(
      (next) => live && apply(next),
      (err: unknown) => live && setError(errorText(err, 'Failed to load Welcome Board settings')),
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
  if (!board || !rulesDraft) return <p className="text-sm text-text-muted">Loading...</p>;

  const ready = welcomeReady(board);
  const bgPreview = safeUrl(bg, realmUrl);

  const setEnabled = (enabled: boolean) =>
    guarded(async () => {
      if (enabled && !ready) return;
      await adminPut('/api/admin/welcome/settings', { welcome_board_enabled: enabled }, 'Save failed');
      setBoard((b) => b && { ...b, enabled });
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

  const updateAnswer = (answerId: string, change: { text?: string; emoji?: string | null }) =>
    guarded(() => adminPut(`/api/admin/welcome/answers/${encodeURIComponent(answerId)}`, change, 'Failed to update answer'), 'Failed to update answer');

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
          <input type="checkbox" checked={board.enabled} disabled={!board.enabled && !ready} onChange={(e) => void setEnabled(e.target.checked)} />
          Enable Welcome Board
        </label>
        <p className="text-text-muted">{board.enabled ? 'Enabled' : 'Not Configured'}</p>
        <p className="text-xs text-text-muted">{ready ? 'Board is configured and ready to enable.' : 'Requires ≥2 questions and at least 1 rule to enable.'}</p>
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
        {board.questions.map((q, i) => (
          <div key={q.id} className="flex flex-col gap-2 rounded border border-border p-3 text-sm" data-testid={`welcome-question-${i}`}>
            <SavedText label="Question" value={q.question} onSave={(text) => updateQuestion(q, { question: text })} />
            <div className="flex flex-wrap items-center gap-4">
              <label className="flex items-center gap-1">
                <input type="checkbox" checked={q.allow_multiple} onChange={(e) => void updateQuestion(q, { allow_multiple: e.target.checked })} />
                Multi
              </label>
              <label className="flex items-center gap-1">
                <input type="checkbox" checked={q.required} onChange={(e) => void updateQuestion(q, { required: e.target.checked })} />
                Required
              </label>
              <Button size="sm" variant="ghost" className="ml-auto" onClick={() => confirmAction('Delete this question?') && void removeQuestion(q)}>
                Delete Question
              </Button>
            </div>
            {q.answers.map((a) => (
              <div key={a.id} className="ml-4 flex items-center gap-2">
                <div className="w-24 shrink-0">
                  <SavedText label="Answer emoji" placeholder="Emoji" value={a.emoji ?? ''} onSave={(text) => updateAnswer(a.id, { emoji: text.trim() || null })} />
                </div>
                <SavedText label="Answer" value={a.text} onSave={(text) => updateAnswer(a.id, { text })} />
                <Button size="sm" variant="ghost" onClick={() => void removeAnswer(q, a.id)}>
                  Remove
                </Button>
              </div>
            ))}
            <div className="ml-4">
              <Button size="sm" variant="secondary" onClick={() => void addAnswer(q)}>
                Add Answer
              </Button>
            </div>
          </div>
        ))}
        <div>
          <Button size="sm" onClick={() => void addQuestion()}>
            Add Question
          </Button>
        </div>
      </section>

      <section className="flex flex-col gap-2 text-sm">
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
            {rulesDraft.rules.map((r, i) => (
              <div key={r.id} className="flex gap-2">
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
            ))}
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
      </section>
    </div>
  );
}
