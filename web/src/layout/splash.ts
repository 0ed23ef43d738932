import { create } from 'zustand';

/** A message shown on the splash over the whole client (for example "Restarting to update..."); null hides it. */
export const useSplashMessageStore = create<{ message: string | null }>()(() => ({ message: null }));

export const showSplashMessage = (message: string | null): void => useSplashMessageStore.setState({ message });
