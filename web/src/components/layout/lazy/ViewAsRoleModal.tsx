export { ViewAsRoleModal } from '../../admin/lazy';
