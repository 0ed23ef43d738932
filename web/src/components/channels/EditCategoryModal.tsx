import { useCallback, useEffect, useMemo, useState } from 'react';
import { isPlainObject } from '../../lib/storage';
import { useUIStore } from '../../layout/store';
import type { PermissionOverwrite } from '../../permissions';
import { Input, Modal } from '../ui';
import { applyCategory, loadCategoryOverwrites, loadMembers, loadRoles } from './editorApi';
import { ScopedWebhooks, Section, SectionTabs, UnsavedBar, useShake } from './editorFrame';
import { accessLists, cyclePermission, firstTarget, keepTarget, removalRefusal, removeCategoryAccess, sameOverwrites, targetKey, type MemberEntry, type RoleEntry } from './editorModel';
import { OverwriteEditor } from './OverwriteEditor';

// "Edit Category": the category's name and the default overwrites its
// channels inherit, sent only on Apply.

interface CategoryRef {
  id: string;
  name: string;
}

const asCategory = (value: unknown): CategoryRef | null =>
  isPlainObject(value) && typeof value.id === 'string' ? { id: value.id, name: typeof value.name === 'string' ? value.name : '' } : null;

export function EditCategoryModal() {
  const open = useUIStore((s) => s.activeModal === 'editCategory');
  const data = useUIStore((s) => (s.activeModal === 'editCategory' ? s.modalData : null));
  const close = useUIStore((s) => s.closeModal);
  // one record while the dialog is open: the editor loads once per record, and a reload would reset its draft
  const category = useMemo(() => asCategory(isPlainObject(data) ? data.category : null), [data]);
  if (!open || !category) return null;
  return <CategoryEditor key={category.id} category={category} close={close} />;
}

type SectionId = 'basic' | 'permissions' | 'webhooks';
const SECTIONS: ReadonlyArray<{ id: SectionId; label: string }> = [
  { id: 'basic', label: 'Basic Settings' },
  { id: 'permissions', label: 'Permissions' },
  { id: 'webhooks', label: 'Webhooks' },
];

const NO_ROLES: RoleEntry[] = [];
const NO_MEMBERS: MemberEntry[] = [];
const NO_OVERWRITES: PermissionOverwrite[] = [];

interface Loaded {
  name: string;
  overwrites: PermissionOverwrite[];
}

function CategoryEditor({ category, close }: { category: CategoryRef; close: () => void }) {
  const [people, setPeople] = useState<{ roles: RoleEntry[]; members: MemberEntry[] } | null>(null);
  const [loadError, setLoadError] = useState(false);
  const [loaded, setLoaded] = useState<Loaded | null>(null);
  const [draft, setDraft] = useState<Loaded | null>(null);
  const [section, setSection] = useState<SectionId>('basic');
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [added, setAdded] = useState<ReadonlySet<string>>(() => new Set());
  const [selected, setSelected] = useState<string | null>(null);
  const { anchor, shake } = useShake();

  useEffect(() => {
    let live = true;
    Promise.all([loadCategoryOverwrites(category.id), loadRoles(), loadMembers()]).then(
      ([overwrites, roles, members]) => {
        if (!live) return;
        const start = { name: category.name, overwrites };
        setPeople({ roles, members });
        setLoaded(start);
        setDraft(start);
        setSelected(firstTarget(roles, members));
      },
      () => live && setLoadError(true),
    );
    return () => {
      live = false;
    };
  }, [category]);

  const changed = loaded !== null && draft !== null && (loaded.name !== draft.name || !sameOverwrites(loaded.overwrites, draft.overwrites));
  const tryClose = useCallback(() => (changed ? shake() : close()), [changed, shake, close]);
  const roles = people?.roles ?? NO_ROLES;
  const members = people?.members ?? NO_MEMBERS;
  const overwrites = draft?.overwrites ?? NO_OVERWRITES;
  const lists = useMemo(() => accessLists(overwrites, roles, members, added), [overwrites, roles, members, added]);
  const setOverwrites = (next: PermissionOverwrite[]) => setDraft((d) => (d ? { ...d, overwrites: next } : d));

  const apply = async () => {
    if (!draft || saving) return;
    setSaving(true);
    setError(null);
    try {
      await applyCategory(category.id, draft.name, draft.overwrites);
      setLoaded(draft);
      close();
    } catch {
      setError('Failed to update category');
    } finally {
      setSaving(false);
    }
  };

  const hasDefaults = overwrites.some((o) => o.allow !== 0 || o.deny !== 0);

  return (
    <Modal open onClose={tryClose} title={`Editing ${category.name || 'Untitled category'}`} className="max-w-4xl" bodyClassName="overflow-y-auto">
      <div ref={anchor} className="flex flex-col gap-3">
        <aside className="text-xs text-text-hint">
          Editing Category <span className="font-semibold text-text-primary">{draft?.name ?? category.name}</span>
        </aside>
        {loadError ? (
          <p role="alert" className="text-sm text-danger">
            Failed to load category permissions
          </p>
        ) : !draft || !people ? (
          <p role="status" className="text-sm text-text-hint">
            Loading category permissions…
          </p>
        ) : (
          <>
            <SectionTabs sections={SECTIONS} value={section} onChange={setSection} />
            {section === 'basic' && (
              <Section title="Basic Settings" description="Edit the category name and keep category defaults together.">
                <Input label="Category Name" placeholder="Category name" value={draft.name} onChange={(e) => setDraft({ ...draft, name: e.target.value })} />
              </Section>
            )}
            {section === 'permissions' && (
              <Section title="Permissions" description="Set the default permission behavior for channels linked to this category.">
                <div className="flex flex-col gap-1 rounded bg-bg-input p-3 text-sm" data-testid="category-banner">
                  <span>{hasDefaults ? 'Category permission defaults are configured' : 'No category permission defaults configured'}</span>
                  <span className="text-xs text-text-hint">Category overwrites flow down into linked channels unless those channels are customized later.</span>
                </div>
                <OverwriteEditor
                  overwrites={overwrites}
                  roles={roles}
                  members={members}
                  lists={lists}
                  selected={keepTarget(selected, lists, roles, members)}
                  onSelect={setSelected}
                  onAdd={(type, id) => {
                    setAdded((s) => new Set(s).add(targetKey(type, id)));
                    setSelected(targetKey(type, id));
                    setNotice(null);
                  }}
                  onRemove={(type, id) => {
                    const refusal = removalRefusal(type, id, roles, members);
                    setNotice(refusal);
                    if (refusal) return;
                    setAdded((s) => {
                      const next = new Set(s);
                      next.delete(targetKey(type, id));
                      return next;
                    });
                    setOverwrites(removeCategoryAccess(overwrites, type, id));
                  }}
                  onCycle={(type, id, mask) => setOverwrites(cyclePermission(overwrites, type, id, mask))}
                  removeTitle="Remove access to category"
                  heading="Who should inherit custom category access?"
                  subheading="Add a role or member, then tune their default permission behavior."
                  panelHint="Adjust category defaults for the selected role or member. Changes stay in the draft until Apply."
                  notice={notice}
                />
              </Section>
            )}
            {section === 'webhooks' && (
              <Section title="Webhooks" description="Manage integrations that create or reuse channels inside this category.">
                <ScopedWebhooks
                  scopeType="category"
                  scopeId={category.id}
                  title="Category Webhooks"
                  description="Use a category webhook when an external service should create or reuse child channels in this category and receive outbound callbacks for user activity inside them."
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
