// Signed JWTs (HS256) for central sessions and realm sessions. Each signer
// has its own random key per process, so a token of one server never passes
// another's check.
import { randomBytes } from 'node:crypto';
import { SignJWT, compactVerify, errors } from 'jose';

export class TokenSigner {
  #key = randomBytes(32);

  /** Signs `claims` with an `exp` `ttlSeconds` from now (negative: already expired). */
  async sign(claims, ttlSeconds) {
    const now = Math.floor(Date.now() / 1000);
    return new SignJWT({ ...claims })
      .setProtectedHeader({ alg: 'HS256', typ: 'JWT' })
      .setIssuedAt(now)
      .setExpirationTime(now + ttlSeconds)
      .sign(this.#key);
  }

  /**
   * The claims of a token signed by this signer, or null. `graceSeconds`
   * accepts a token that expired at most that long ago (used by refresh).
   */
  async verify(token, { graceSeconds = 0 } = {}) {
    if (typeof token !== 'string' || token === '') return null;
    let claims;
    try {
      const { payload } = await compactVerify(token, this.#key, { algorithms: ['HS256'] });
      claims = JSON.parse(new TextDecoder().decode(payload));
    } catch (e) {
      if (e instanceof errors.JOSEError || e instanceof SyntaxError) return null;
      throw e;
    }
    if (typeof claims !== 'object' || claims === null || typeof claims.exp !== 'number') return null;
    if (claims.exp + graceSeconds <= Math.floor(Date.now() / 1000)) return null;
    return claims;
  }
}
