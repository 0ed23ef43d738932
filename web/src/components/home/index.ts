// What other areas use from the home hub.
export { HomeHub } from './HomeHub';
export { HomeSidebar } from './HomeSidebar';
export { homeHubParts, setHomeHubParts, type HomeHubParts, type Watched } from './parts';
