// What other areas use from the theater area.
export { TheaterChannel } from './TheaterChannel';
export { TheaterPlayerFrame } from './TheaterPlayerFrame';
export { TheaterStatusPanel } from './TheaterStatusPanel';
export { TheaterRowMarks, TheaterRowMembers } from './TheaterRows';
