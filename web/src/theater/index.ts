export { useTheaterStore, realmTokenOf } from './store';
export * from './sync';
