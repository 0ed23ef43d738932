import { create } from 'zustand';

/** Whether the welcome board is on, as the Welcome Board tab last read or set it (null: not read yet). */
export const useWelcomeFlag = create<{ enabled: boolean | null }>()(() => ({ enabled: null }));
