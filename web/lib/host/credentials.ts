// The desktop's credential store (the user's keyring): one secret text per name. The interface keeps its sign-in
// record and the sites' Webflow tokens there. Every call rejects with the host's error text when the keyring
// cannot be reached, for example on a desktop without a Secret Service or when the user declines to unlock it.
import { invoke } from './core';

/** The text stored under `name`, or null when there is none. */
export function getCredential(name: string): Promise<string | null> {
	return invoke<string | null>('plugin:credentials|get', { name });
}

/** Stores `value` under `name`, replacing an earlier value; other names keep theirs. */
export function setCredential(name: string, value: string): Promise<void> {
	return invoke<void>('plugin:credentials|set', { name, value });
}

/** Removes the text stored under `name`; a name with nothing stored is no error. */
export function deleteCredential(name: string): Promise<void> {
	return invoke<void>('plugin:credentials|delete', { name });
}

/** Whether a failed call failed because the keyring itself could not be reached (not because of what it holds). */
export function isKeyringUnavailable(error: unknown): boolean {
	return typeof error === 'string' && error.includes('credential store unavailable');
}
