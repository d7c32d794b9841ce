import { afterEach, describe, expect, it, vi } from 'vitest';
import { attemptSignIn } from './sign-in';

describe('a sign-in attempt', () => {
	afterEach(() => {
		vi.restoreAllMocks();
	});

	it('sends the texts exactly as typed, empty ones included', async () => {
		const login = vi.fn(async () => ({ id: 'customer' }));

		expect(await attemptSignIn(login, ' demo@example.com ', '')).toBe(true);
		expect(login).toHaveBeenCalledWith(' demo@example.com ', '');
	});

	const unreachable = 'Could not reach the account service, try again';
	it.each([
		['the shop refuses the credentials', [{ field: ['input'], message: 'Unidentified customer' }], 'Invalid credentials'],
		['an empty list of errors', [], unreachable],
		['the request fails', '"error sending request"', unreachable],
		['the answer cannot be read', new SyntaxError('Unexpected end of JSON input'), unreachable],
		[
			"the desktop's keyring cannot be reached",
			'"credential store unavailable: the keyring did not answer within 2 s"',
			"The desktop's keyring is unavailable, unlock or start it and try again"
		]
	])('shows the right text when %s', async (_name, rejection, text) => {
		vi.spyOn(console, 'error').mockImplementation(() => {});

		expect(await attemptSignIn(() => Promise.reject(rejection), 'a@b.c', 'pw')).toBe(text);
	});
});
