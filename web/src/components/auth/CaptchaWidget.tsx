import HCaptcha from '@hcaptcha/react-hcaptcha';

// Loaded only when the central server turns its captcha on: the widget fetches
// the captcha service's script when it mounts. Error reports to the captcha
// service's own telemetry stay off.
export default function CaptchaWidget({ siteKey, onToken }: { siteKey: string; onToken: (token: string | null) => void }) {
  return <HCaptcha sitekey={siteKey} theme="dark" sentry={false} onVerify={(token) => onToken(token)} onExpire={() => onToken(null)} />;
}
