import { useCallback, useState } from 'react';
import { readFailure } from '../../api/errors';
import { isPlainObject } from '../../lib/storage';
import { useChannelStore } from '../../channels/store';
import { useUIStore } from '../../layout/store';
import { Button, Checkbox, FormError, Input, Modal, Select, useAsyncAction } from '../ui';

// Create and delete dialogs of channels and categories, opened through the
// interface store: "createChannel" ({categoryId?}), "createCategory",
// "deleteChannel" ({id, name}), "deleteCategory" ({id, name}).

function useDialog(id: string) {
  const open = useUIStore((s) => s.activeModal === id);
  const data = useUIStore((s) => (s.activeModal === id ? s.modalData : null));
  const close = useUIStore((s) => s.closeModal);
  return { open, data: isPlainObject(data) ? data : {}, close };
}

const failureOr = (err: unknown, fallback: string) => readFailure(err).error ?? fallback;
const createChannelFailure = (err: unknown) => failureOr(err, 'Failed to create channel');
const createCategoryFailure = (err: unknown) => failureOr(err, 'Failed to create category');

export const CHANNEL_TYPES: Array<{ value: string; label: string }> = [
  { value: 'basic', label: '# Basic (Text)' },
  { value: 'media', label: '🖼 Media (Media Only)' },
  { value: 'voice', label: '🔊 Voice' },
  { value: 'announcement', label: '📢 Announcement' },
  { value: 'forum', label: '💬 Forum' },
  { value: 'theater', label: '🎬 Theater' },
];

export function CreateChannelModal() {
  const { open, data, close } = useDialog('createChannel');
  if (!open) return null;
  return <CreateChannelForm initialCategory={typeof data.categoryId === 'string' ? data.categoryId : null} close={close} />;
}

function CreateChannelForm({ initialCategory, close }: { initialCategory: string | null; close: () => void }) {
  const categories = useChannelStore((s) => s.categories);
  const [name, setName] = useState('');
  const [description, setDescription] = useState('');
  const [type, setType] = useState('basic');
  const [categoryId, setCategoryId] = useState<string | null>(initialCategory);
  const [allowDisplayName, setAllowDisplayName] = useState(false);
  const { busy, error, run } = useAsyncAction(createChannelFailure);

  const submit = async () => {
    if (!name.trim()) return;
    if (await run(() => useChannelStore.getState().createChannel(name.trim(), description, type, categoryId, allowDisplayName))) close();
  };

  return (
    <Modal open onClose={close} title="Create Channel">
      <form
        className="flex flex-col gap-3"
        onSubmit={(e) => {
          e.preventDefault();
          void submit();
        }}
      >
        <Input label="Channel Name" placeholder="new-channel" value={name} onChange={(e) => setName(e.target.value)} autoFocus />
        <Input label="Description (optional)" placeholder="What's this channel about?" value={description} onChange={(e) => setDescription(e.target.value)} />
        <label className="flex flex-col gap-1 text-sm">
          <span className="font-semibold text-text-secondary">Type</span>
          <Select className="rounded bg-bg-input px-2 py-1.5" value={type} onChange={(e) => setType(e.target.value)}>
            {CHANNEL_TYPES.map((t) => (
              <option key={t.value} value={t.value}>
                {t.label}
              </option>
            ))}
          </Select>
        </label>
        <label className="flex flex-col gap-1 text-sm">
          <span className="font-semibold text-text-secondary">Category</span>
          <Select className="rounded bg-bg-input px-2 py-1.5" value={categoryId ?? ''} onChange={(e) => setCategoryId(e.target.value || null)}>
            <option value="">Uncategorized</option>
            {categories.map((c) => (
              <option key={c.id} value={c.id}>
                {c.name}
              </option>
            ))}
          </Select>
        </label>
        <label className="flex items-center gap-2 text-sm">
          <Checkbox checked={allowDisplayName} onChange={(e) => setAllowDisplayName(e.target.checked)} />
          Allow caps &amp; spaces
        </label>
        <FormError error={error} />
        <div className="flex justify-end gap-2">
          <Button variant="secondary" onClick={close}>
            Cancel
          </Button>
          <Button type="submit" disabled={busy || !name.trim()}>
            {busy ? 'Creating...' : 'Create'}
          </Button>
        </div>
      </form>
    </Modal>
  );
}

export function CreateCategoryModal() {
  const { open, close } = useDialog('createCategory');
  if (!open) return null;
  return <CreateCategoryForm close={close} />;
}

function CreateCategoryForm({ close }: { close: () => void }) {
  const [name, setName] = useState('');
  const { busy, error, setError, run } = useAsyncAction(createCategoryFailure);
  const submit = async () => {
    if (!name.trim()) {
      setError('Category name required');
      return;
    }
    if (await run(() => useChannelStore.getState().createCategory(name.trim()))) close();
  };
  return (
    <Modal open onClose={close} title="Create Category">
      <form
        className="flex flex-col gap-3"
        onSubmit={(e) => {
          e.preventDefault();
          void submit();
        }}
      >
        <Input label="Category Name" placeholder="New category" value={name} onChange={(e) => setName(e.target.value)} autoFocus />
        <FormError error={error} />
        <div className="flex justify-end gap-2">
          <Button variant="secondary" onClick={close}>
            Cancel
          </Button>
          <Button type="submit" disabled={busy}>
            {busy ? 'Creating...' : 'Create'}
          </Button>
        </div>
      </form>
    </Modal>
  );
}

function DeleteDialog({ id, title, text, run }: { id: string; title: string; text: (name: string) => string; run: (targetId: string) => Promise<void> }) {
  const { open, data, close } = useDialog(id);
  const failure = useCallback((err: unknown) => failureOr(err, `Failed to ${title.toLowerCase()}`), [title]);
  const action = useAsyncAction(failure);
  if (!open) return null;
  const { busy, error } = action;
  const targetId = typeof data.id === 'string' ? data.id : String(data.id ?? '');
  const name = typeof data.name === 'string' ? data.name : '';
  const confirm = async () => {
    if (await action.run(() => run(targetId))) close();
  };
  return (
    <Modal open onClose={close} title={title}>
      <div className="flex flex-col gap-3">
        <p>{text(name)}</p>
        <FormError error={error} />
        <div className="flex justify-end gap-2">
          <Button variant="secondary" onClick={close}>
            Cancel
          </Button>
          <Button variant="danger" disabled={busy} onClick={() => void confirm()}>
            {busy ? 'Deleting...' : title}
          </Button>
        </div>
      </div>
    </Modal>
  );
}

export function DeleteChannelDialog() {
  return (
    <DeleteDialog
      id="deleteChannel"
      title="Delete Channel"
      text={(name) => `Are you sure you want to delete #${name}? This will permanently delete all messages in this channel.`}
      run={(id) => useChannelStore.getState().deleteChannel(id)}
    />
  );
}

export function DeleteCategoryDialog() {
  return (
    <DeleteDialog
      id="deleteCategory"
      title="Delete Category"
      text={(name) => `Delete category ${name}? Channels will be moved to Uncategorized.`}
      run={(id) => useChannelStore.getState().deleteCategory(id)}
    />
  );
}
