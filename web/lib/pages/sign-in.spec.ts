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

	it.each([
		['the shop refuses the credentials', [{ field: ['input'], message: 'Unidentified customer' }], 'Invalid credentials'],
		['an empty list of errors', [], 'Could not reach the account service, try again'],
		['the request fails', '"error sending request"', 'Could not reach the account service, try again'],
		['the answer cannot be read', new SyntaxError('Unexpected end of JSON input'), 'Could not reach the account service, try again']
	])('shows the right text when %s', async (_name, rejection, text) => {
		vi.spyOn(console, 'error').mockImplementation(() => {});

		expect(await attemptSignIn(() => Promise.reject(rejection), 'a@b.c', 'pw')).toBe(text);
	});
});
