export { useTheaterStore, realmTokenOf, THEATER_TEXTS, type TheaterReaction, type TheaterDebugEvent } from './theaterStore';
export { installTheater, installTheaterRoot } from './wiring';
export * from './sync';
