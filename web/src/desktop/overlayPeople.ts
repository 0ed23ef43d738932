import { create } from 'zustand';
import type { OverlayPeople } from './overlay';

/**
 * Who is in the current voice room or call, written by the voice and call
 * features for the overlay bridge. Empty until they do.
 */
export const useOverlayPeopleStore = create<OverlayPeople>()(() => ({ voice: null, groupCall: null, directCall: null }));
