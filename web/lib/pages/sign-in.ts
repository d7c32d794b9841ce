// The sign-in page's texts and what a sign-in attempt comes to.
import { isKeyringUnavailable } from '$lib/host/credentials';

export const signInText = {
	login: 'Login',
	wait: 'Wait...',
	invalid: 'Invalid credentials',
	unreachable: 'Could not reach the account service, try again',
	keyring: "The desktop's keyring is unavailable, unlock or start it and try again",
	/** After "Log out", when the keyring could not drop the sign-in and the cached Webflow tokens. */
	keyringNotCleared:
		"Logged out, but the desktop's keyring is unavailable and could not be cleared: unlock or start it, then sign in and log out again"
} as const;

/** What a sign-in (or the sign-in check) that failed without a refusal shows: which service was out of reach. */
export function signInFailureText(error: unknown): string {
	return isKeyringUnavailable(error) ? signInText.keyring : signInText.unreachable;
}

/**
 * Signs in with the texts as typed. Resolves with true on success; otherwise with the error text to show: "Invalid
 * credentials" when the shop refused them (a non-empty list of errors), that the desktop's keyring is unavailable when
 * the sign-in could not be stored or read there, and that the account service could not be reached for any other
 * failure (no answer, or one that cannot be read).
 */
export async function attemptSignIn(
	login: (email: string, password: string) => Promise<unknown>,
	email: string,
	password: string
): Promise<true | string> {
	try {
		await login(email, password);
		return true;
	} catch (error) {
		if (Array.isArray(error) && error.length > 0) return signInText.invalid;
		console.error(error);
		return signInFailureText(error);
	}
}
