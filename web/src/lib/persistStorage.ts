import type { StateStorage } from 'zustand/middleware';
import { readItem, removeItem, writeItem } from './storage';

/** Local storage for persisted stores; reads and writes never throw. */
export const safeStateStorage: StateStorage = {
  getItem: (key) => readItem(key),
  setItem: (key, value) => {
    writeItem(key, value);
  },
  removeItem: (key) => {
    removeItem(key);
  },
};
