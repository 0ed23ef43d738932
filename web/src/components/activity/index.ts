// Game activity as the views show it: the game's icon.
export { GameIcon, useGameIconByTitle } from './GameIcon';
