// The sign-in pages' and the session's own texts.

export const AUTH_TEXTS = {
  // failures
  couldNotConnect: 'Could not connect to server',
  couldNotConnectHttps:
    'Could not connect to server. The server may not support HTTPS, which is required when using the web client. Try the desktop app for HTTP servers.',
  loginFailed: 'Login failed',
  noAnswer: 'The server did not answer. Check your connection and try again.',
  registrationFailed: 'Registration failed',
  invalidCentralLogin: 'Invalid username or 2FA code',
  invalidTotp: 'Invalid TOTP code',
  confirmationFailed: 'Confirmation failed',
  authServerUnreachable:
    'Could not reach Vantoria auth server. Central accounts require it. Try a local account or check server internet access.',
  invalidAdminToken: 'Invalid admin token',
  claimAdminFailed: 'Failed to claim admin',
  passkeyFailed: 'Passkey authentication failed',
  sessionExpired: 'Your Vantoria session expired. Please log in again.',
  keyRotated:
    'Central has restarted with a new security key — all users have been logged out for safety. Please log in again.',
  sessionInvalid: 'Your session became invalid. Please log in again.',
  // local registration checks
  usernameLength: 'Username must be 3-32 characters',
  usernameChars: 'Username can only contain letters, numbers, and underscores',
  passwordLength: 'Password must be at least 6 characters',
  passwordsDiffer: 'Passwords do not match',
  // start page
  chooseConnection: 'Choose how you want to connect',
  loginRegister: 'Login / Register',
  loginRegisterHint: 'Sign in with your Vantoria account',
  connectToServer: 'Connect to Server',
  connectToServerHint: 'Join a decentralized server with its own accounts',
  back: 'Back',
  // central forms
  login: 'Login',
  register: 'Register',
  username: 'Username',
  authenticatorCode: 'Authenticator Code',
  codePlaceholder: '6-digit code or backup code',
  logIn: 'Log In',
  usePasskey: 'Use passkey / security key',
  continue: 'Continue',
  qrAlt: 'TOTP QR Code',
  scanQr: 'Scan this QR code with your authenticator app',
  showManualCode: "Can't scan? Enter code manually",
  hideManualCode: 'Hide manual code',
  confirm: 'Confirm',
  accountCreated: 'Account created successfully!',
  accountCreatedHint: 'You can now log in with your authenticator app.',
  goToLogin: 'Go to Login',
  centralAccountsNote: 'Vantoria accounts work across all Vantoria servers.',
  // realm
  serverUrl: 'Server URL',
  serverUrlPlaceholder: 'http://localhost:3000',
  connect: 'Connect',
  localAccount: 'Local Account',
  vantoriaAccount: 'Vantoria Account',
  localAccountsNote: 'Local accounts are specific to this server.',
  differentServer: '← Different server',
  password: 'Password',
  confirmPassword: 'Confirm Password',
  createAccount: 'Create Account',
  // owner claim
  noOwnerYet: 'This server has no owner yet.',
  claimOwner: 'Claim Owner',
  ownerTokenPlaceholder: 'Paste owner setup token',
} as const;
