import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge } from '$lib/host/fake-bridge';
import { onSignOut } from './sign-out';
import { StorefrontClient } from './storefront';

const record = (expiresAt: string) => JSON.stringify({ accessToken: 'customer-access-token', expiresAt });
const LATER = '2999-01-01T00:00:00Z';

/** A host whose keyring holds the sign-in record `stored` and never gets round to deleting it. */
function hostWith(stored: string | null) {
	const bridge = installFakeBridge();
	bridge.reply = (cmd) => {
		if (cmd === 'plugin:credentials|get') return stored;
		if (cmd === 'plugin:credentials|delete') return new Promise(() => {});
		if (cmd.startsWith('plugin:http|')) return Promise.reject('"the account shop is out of reach"');
		return null;
	};
	return bridge;
}

describe('the sign-in as the pages see it', () => {
	afterEach(() => {
		vi.restoreAllMocks();
	});

	it.each([
		['a valid record', record(LATER), true],
		['an expired record', record('2000-01-01T00:00:00Z'), false],
		['no record', null, false]
	])('admits the pages with %s', async (_name, stored, admitted) => {
		hostWith(stored);

		expect(await new StorefrontClient('token', 'account').isSignedIn()).toBe(admitted);
	});

	// The expiry of a stored sign-in is worth a line; the absence of one is no date.
	it.each([
		['no record', null, []],
		['a valid record', record(LATER), [new Date(LATER).toString()]]
	])('logs the expiry of the sign-in when looking up the customer with %s', async (_name, stored, logged) => {
		const log = vi.spyOn(console, 'log').mockImplementation(() => {});
		hostWith(stored);

		await new StorefrontClient('token', 'account').customer().catch(() => null);

		expect(log.mock.calls.map((call) => call.map(String).join(' '))).toEqual(logged);
	});

	it('signing out forgets the chosen site, ends what runs for the account and admits no page at once', async () => {
		vi.spyOn(console, 'error').mockImplementation(() => {});
		hostWith(record(LATER));
		const account = new StorefrontClient('token', 'account');
		account.site = { project_id: 'wf-site-1', name: 'Demo Site 1' };
		const ended = vi.fn();
		const stopWatching = onSignOut(ended);
		const routes: string[] = [];

		const signingOut = account.logout((route) => routes.push(route));

		// At once, before the keyring has answered anything.
		expect(ended).toHaveBeenCalledTimes(1);
		expect(account.site).toBeUndefined();
		expect(await account.isSignedIn()).toBe(false);
		await signingOut.catch(() => {});
		expect(routes).toEqual(['/login']);
		expect(await account.isSignedIn()).toBe(false);
		stopWatching();
	});
});
