export { useTheaterStore, realmTokenOf } from './theaterStore';
export * from './sync';
