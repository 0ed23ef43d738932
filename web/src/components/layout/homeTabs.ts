import { MOBILE_BREAKPOINT_PX } from '../../layout/store';

// The home hub's tabs and their translated labels.

export const HOME_TABS = ['notifications', 'dms', 'groupChats', 'friends', 'pending', 'add', 'discover', 'notes'] as const;
export type HomeTab = (typeof HOME_TABS)[number];

const LABEL_KEYS: Record<HomeTab, string> = {
  notifications: 'nav.notifications',
  dms: 'nav.directChats',
  groupChats: 'nav.groupChats',
  friends: 'nav.friends',
  pending: 'nav.pending',
  add: 'nav.addFriend',
  discover: 'nav.discoverServers',
  notes: 'nav.myNotes',
};

export const homeTabLabelKey = (tab: HomeTab): string => LABEL_KEYS[tab];


/** Mobile view: a window narrower than 768 px, or the setting that forces it. */
export const isMobileView = (width: number, forceMobile: boolean): boolean => forceMobile || width < MOBILE_BREAKPOINT_PX;
