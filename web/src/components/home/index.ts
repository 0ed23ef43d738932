// What other areas use from the home hub.
export { HomeHub } from './HomeHub';
export { HomeSidebar } from './HomeSidebar';
