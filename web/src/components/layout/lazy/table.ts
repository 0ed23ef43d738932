// The lazy dialogs of the modal host: each its own chunk, loaded the first time it opens.
// The invite dialog (createInviteModalOpen) is mounted by the realms layer.
import { lazy, type ComponentType, type LazyExoticComponent } from 'react';

export const LAZY_DIALOG_IDS = ['createChannel', 'createCategory', 'editCategory', 'deleteCategory', 'editChannel', 'deleteChannel', 'kickMember', 'banMember', 'adminSettings', 'profileSettings', 'profileView', 'botConsent', 'friends', 'viewRoleAs', 'screenSharePicker', 'screenShareWizard'] as const;
export type LazyDialogId = (typeof LAZY_DIALOG_IDS)[number];

export const isLazyDialogId = (id: unknown): id is LazyDialogId => (LAZY_DIALOG_IDS as readonly unknown[]).includes(id);

export type LazyDialogTable = Record<LazyDialogId, LazyExoticComponent<ComponentType>>;

/** A fresh table: after a failed load, a new table loads the chunk again. */
export function createLazyDialogTable(): LazyDialogTable {
  return {
    createChannel: lazy(() => import('./CreateChannelModal').then((m) => ({ default: m.CreateChannelModal }))),
    createCategory: lazy(() => import('./CreateCategoryModal').then((m) => ({ default: m.CreateCategoryModal }))),
    editCategory: lazy(() => import('./EditCategoryModal').then((m) => ({ default: m.EditCategoryModal }))),
    deleteCategory: lazy(() => import('./DeleteCategoryDialog').then((m) => ({ default: m.DeleteCategoryDialog }))),
    editChannel: lazy(() => import('./EditChannelModal').then((m) => ({ default: m.EditChannelModal }))),
    deleteChannel: lazy(() => import('./DeleteChannelDialog').then((m) => ({ default: m.DeleteChannelDialog }))),
    kickMember: lazy(() => import('./KickMemberDialog').then((m) => ({ default: m.KickMemberDialog }))),
    banMember: lazy(() => import('./BanMemberDialog').then((m) => ({ default: m.BanMemberDialog }))),
    adminSettings: lazy(() => import('../../admin/lazy').then((m) => ({ default: m.ServerSettingsModal }))),
    profileSettings: lazy(() => import('../../settings/lazy').then((m) => ({ default: m.ProfileSettingsModal }))),
    profileView: lazy(() => import('./ProfileViewerModal').then((m) => ({ default: m.ProfileViewerModal }))),
    botConsent: lazy(() => import('./BotConsentModal').then((m) => ({ default: m.BotConsentModal }))),
    friends: lazy(() => import('./FriendsModal').then((m) => ({ default: m.FriendsModal }))),
    viewRoleAs: lazy(() => import('./ViewAsRoleModal').then((m) => ({ default: m.ViewAsRoleModal }))),
    screenSharePicker: lazy(() => import('../../screenshare/lazy').then((m) => ({ default: m.ScreenSharePicker }))),
    screenShareWizard: lazy(() => import('../../screenshare/lazy').then((m) => ({ default: m.ScreenShareWizardModal }))),
  };
}
