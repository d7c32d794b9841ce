// Webflow's refusal of a site's token itself: 401 "not_authorized", as for a revoked token or an app removed from
// the site (and 403 "not_authorized" for a token that does not cover the site). No request with such a token can
// succeed, so whatever meets the refusal stops there and says that the token was refused.

/** What stops at a refused token; its message says so, and how to go on. */
export class TokenRefusedError extends Error {
	constructor(answer: unknown) {
		const message = (answer as { message?: unknown } | null)?.message;
		const reason = typeof message === 'string' && message !== '' ? ` (${message})` : '';
		super(`Webflow refused the site's token${reason}; reauthorize the site from the dashboard`);
		this.name = 'TokenRefusedError';
	}
}

/** Whether Webflow's answer refuses the token itself. */
export function isTokenRefusal(answer: unknown): boolean {
	return typeof answer === 'object' && answer !== null && (answer as { code?: unknown }).code === 'not_authorized';
}

/** Throws a TokenRefusedError when the answer refuses the token; gives the answer back otherwise. */
export function unlessTokenRefused<T>(answer: T): T {
	if (isTokenRefusal(answer)) throw new TokenRefusedError(answer);
	return answer;
}
