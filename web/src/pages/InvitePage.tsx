// The invite route's page, loaded as its own chunk on first use.
export { InvitePage as default } from '../components/realms/InvitePage';
