export { ViewAsRoleModal } from '../../../permissions/ViewAsRoleModal';
