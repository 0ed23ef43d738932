// What other areas use from the channels area (its dialogs load on demand: ./lazy).
export { ChannelSidebar } from './ChannelSidebar';
