// Every text of devices, their approval and protection.

export const DEVICE_TEXTS = {
  loadFailed: 'Failed to load devices.',
  removeFailed: 'Failed to remove device.',
  approveFailed: 'Failed to approve device.',
  launchPrefFailed: 'Failed to update launch proof preference.',
  proofFailed: 'Proof failed.',
  upgradeFailed: 'Failed to upgrade device protection.',
  passkeyApproveFailed: 'Failed to approve this device with a passkey.',
  popupBlocked: 'Allow pop-ups for Vantoria to approve this device with a passkey.',
  approvalWindow: 'Open the Vantoria passkey approval window to continue.',
  upgradeWindow: 'Open the Vantoria passkey upgrade window to continue.',
  approvalFlowFailed: 'Device approval failed.',
  upgradeFlowFailed: 'Device upgrade failed.',
  approvalTimedOut: 'Device approval timed out. Start again if the passkey window is still open.',
  upgradeTimedOut: 'Device upgrade timed out. Start again if the passkey window is still open.',
  approvePrompt: 'Enter your 2FA code to approve this device for future encrypted DMs.',
  removePrompt:
    'Enter your 2FA code to remove this device. This prevents future encrypted access; already downloaded messages cannot be remotely erased.',
  // hosted pages
  linkMissing: 'This device approval link is missing required information.',
  cancelled: 'Passkey approval was cancelled, timed out, or was not allowed by the authenticator.',
  verifyFailed: 'Passkey verification failed.',
  approveTitle: 'Approve Device',
  upgradeTitle: 'Upgrade Device',
  approvedTitle: 'Device Approved',
  upgradedTitle: 'Device Upgraded',
  returnToApp: 'You can return to Vantoria.',
} as const;

/** The status words of a device row. */
export function deviceStatus(device: { dmTrustState: string | null; revokedAt: number | null; deviceSecurity: string | null; pushCapable: boolean | null }): string {
  let status: string;
  if (device.dmTrustState === 'revoked' || device.revokedAt) status = 'Revoked';
  else if (device.dmTrustState !== 'trusted') status = 'Untrusted';
  else if (device.deviceSecurity === 'security_key_protected') status = 'Trusted · Security key protected';
  else if (device.deviceSecurity === 'platform_protected') status = 'Trusted · Device protected';
  else if (device.deviceSecurity === 'passkey_protected') status = 'Trusted · Passkey protected';
  else status = 'Trusted · Software protected';
  return device.pushCapable ? `${status} · push enabled` : status;
}
