// What other areas use from the layout.
export { countBadge } from './dialogRules';
export { layoutServices } from './services';
export { finishViewAsSession } from './ViewAsBanner';
export { viewAsOf } from './viewAs';
export type { HomeTab } from './homeTabs';
