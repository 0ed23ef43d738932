import type { ServerActions, ServerStoreContext } from './context';
import { addServerToFolderIn, createFolderIn, deleteFolderIn, removeServerFromFolderIn, type LayoutItem, type ServerFolder } from './serverRules';

// The rail's layout and folders: every change is a pure step of serverRules,
// then the new layout is stored and synced.

type FolderActions = Pick<
  ServerActions,
  | 'reorderLayout'
  | 'createFolder'
  | 'deleteFolder'
  | 'updateFolder'
  | 'addServerToFolder'
  | 'removeServerFromFolder'
  | 'toggleFolder'
  | 'collapseAllFolders'
  | 'markFolderAsRead'
>;

function newFolderId(): string {
  try {
    return crypto.randomUUID();
  } catch {
    return `folder-${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`;
  }
}

export function folderActions({ set, get }: ServerStoreContext): FolderActions {
  function setLayout(next: { layout: LayoutItem[]; folders: ServerFolder[] }): void {
    set({ serverLayout: next.layout, serverFolders: next.folders });
    get().persistServers();
  }

  return {
    reorderLayout: (layout) => setLayout({ layout, folders: get().serverFolders }),

    createFolder: (urls, name) => {
      const id = newFolderId();
      const next = createFolderIn(get().serverLayout, get().serverFolders, urls, id, name);
      setLayout(next);
      return id;
    },

    deleteFolder: (folderId) => setLayout(deleteFolderIn(get().serverLayout, get().serverFolders, folderId)),

    updateFolder: (folderId, changes) =>
      setLayout({
        layout: get().serverLayout,
        folders: get().serverFolders.map((f) => (f.id === folderId ? { ...f, ...changes, id: f.id } : f)),
      }),

    addServerToFolder: (url, folderId) => setLayout(addServerToFolderIn(get().serverLayout, get().serverFolders, url, folderId)),

    removeServerFromFolder: (url, folderId) =>
      setLayout(removeServerFromFolderIn(get().serverLayout, get().serverFolders, url, folderId)),

    toggleFolder: (folderId) =>
      setLayout({
        layout: get().serverLayout,
        folders: get().serverFolders.map((f) => (f.id === folderId ? { ...f, isOpen: !f.isOpen } : f)),
      }),

    collapseAllFolders: () =>
      setLayout({ layout: get().serverLayout, folders: get().serverFolders.map((f) => ({ ...f, isOpen: false })) }),

    markFolderAsRead: async (folderId) => {
      const folder = get().serverFolders.find((f) => f.id === folderId);
      if (!folder) return;
      await Promise.all(folder.serverUrls.map((url) => get().markServerAsRead(url)));
    },
  };
}
