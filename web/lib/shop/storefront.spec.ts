import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '$lib/host/fake-bridge';
import type { ClientConfig } from '$lib/host/http';
import { postJson } from '$lib/store/http';
import { CUSTOMER_SITES, SIGN_OUT } from './account-documents';
import { onSignOut } from './sign-out';
import { StorefrontClient } from './storefront';

// The shop's answers, as each test gives them; by default the shop is out of reach.
vi.mock('$lib/store/http', async (original) => ({
	...(await original<typeof import('$lib/store/http')>()),
	postJson: vi.fn(() => Promise.reject('"the account shop is out of reach"'))
}));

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

describe('"Log out" with a keyring that does not answer', () => {
	const NO_ANSWER = '"credential store unavailable: the keyring did not answer within 2 s"';

	afterEach(() => {
		vi.restoreAllMocks();
	});

	/**
	 * A keyring that fails every call until `answers` is set; then it holds what is set and deletes at once. The
	 * shop signs anyone in.
	 */
	function keyring() {
		const state = { answers: false, entries: new Map<string, string>() };
		const bridge = installFakeBridge();
		const signedIn = { customerAccessTokenCreate: { customerAccessToken: { accessToken: 'next', expiresAt: LATER }, customerUserErrors: [] } };
		bridge.reply = (cmd, args) => {
			if (cmd === 'plugin:http|fetch') return 1;
			if (cmd === 'plugin:http|fetch_send') return { status: 200, statusText: 'OK', url: 'https://account', headers: [], rid: 2 };
			if (cmd === 'plugin:http|fetch_read_body') return [...new TextEncoder().encode(JSON.stringify({ data: signedIn }))];
			if (!cmd.startsWith('plugin:credentials|')) return null;
			if (!state.answers) return Promise.reject(NO_ANSWER);
			const { name, value } = args as { name: string; value?: string };
			if (cmd === 'plugin:credentials|get') return state.entries.get(name) ?? null;
			if (cmd === 'plugin:credentials|set') state.entries.set(name, value!);
			if (cmd === 'plugin:credentials|delete') state.entries.delete(name);
			return null;
		};
		return { bridge, state };
	}

	/** The account client of a fresh run: no keyring step of an earlier test is queued in its token cache. */
	async function freshRun() {
		vi.resetModules();
		vi.doUnmock('$lib/store/http');
		const { StorefrontClient } = await import('./storefront');
		return new StorefrontClient('token', 'account');
	}

	it('ends on the sign-in page all the same, and says that the keyring could not be cleared', async () => {
		vi.spyOn(console, 'error').mockImplementation(() => {});
		keyring();
		const account = await freshRun();
		const routes: string[] = [];
		const uncleared = vi.fn();

		await account.logout((route) => routes.push(route), uncleared);

		expect(routes).toEqual(['/login']);
		await vi.waitFor(() => expect(uncleared).toHaveBeenCalledTimes(1));
		expect(uncleared).toHaveBeenCalledWith(NO_ANSWER);
	});

	/** The GraphQL requests the account shop was sent, in order. */
	function shopRequests(bridge: FakeBridge): unknown[] {
		return bridge.calls
			.filter((call) => call.cmd === 'plugin:http|fetch')
			.map((call) => {
				const { data } = (call.args as { clientConfig: ClientConfig }).clientConfig;
				return JSON.parse(new TextDecoder().decode(new Uint8Array(data!))) as unknown;
			});
	}

	// The keyring stops answering while the app is signed in: the sign-in the app holds is still ended at the shop.
	it.each([
		['made in this run', async (account: StorefrontClient) => void (await account.login('next@example.com', 'password'))],
		[
			'found in the keyring at the start',
			async (account: StorefrontClient, state: { entries: Map<string, string> }) => {
				state.entries.set('accessToken', JSON.stringify({ accessToken: 'next', expiresAt: LATER }));
				expect(await account.isSignedIn()).toBe(true);
			}
		]
	])('tells the shop of the sign-in %s, though the keyring cannot give it back', async (_name, signedIn) => {
		vi.spyOn(console, 'error').mockImplementation(() => {});
		vi.spyOn(console, 'log').mockImplementation(() => {});
		const { bridge, state } = keyring();
		state.answers = true;
		const account = await freshRun();
		await signedIn(account, state);
		state.answers = false;
		bridge.calls.length = 0;
		const uncleared = vi.fn();

		await account.logout(() => {}, uncleared);

		expect(shopRequests(bridge)).toEqual([{ query: SIGN_OUT, variables: { customerAccessToken: 'next' } }]);
		await vi.waitFor(() => expect(uncleared).toHaveBeenCalledWith(NO_ANSWER));
	});

	it('a sign-in after it drops the tokens the keyring kept before it stores the new sign-in', async () => {
		vi.spyOn(console, 'error').mockImplementation(() => {});
		const { bridge, state } = keyring();
		state.entries.set('tokens', '{"tokens/wf-old":"old-token"}');
		const account = await freshRun();
		const uncleared = vi.fn();
		await account.logout(() => {}, uncleared);
		await vi.waitFor(() => expect(uncleared).toHaveBeenCalled());
		state.answers = true;
		bridge.calls.length = 0;

		await account.login('next@example.com', 'password');

		expect(state.entries.has('tokens')).toBe(false);
		const keyringCalls = bridge.calls.filter((call) => ['delete', 'set'].some((cmd) => call.cmd === `plugin:credentials|${cmd}`));
		expect(keyringCalls.map((call) => [call.cmd, (call.args as { name: string }).name])).toEqual([
			['plugin:credentials|delete', 'tokens'],
			['plugin:credentials|set', 'accessToken']
		]);
	});
});

describe('a site list asked for before "Log out"', () => {
	afterEach(() => {
		vi.restoreAllMocks();
	});

	/** The account shop: each customer's one site; the Sites answer is held until `release` names whose it is. */
	function heldShop() {
		let release: (name: string) => void = () => {};
		vi.mocked(postJson).mockClear();
		vi.mocked(postJson).mockImplementation(async (_url, init) => {
			const { query } = JSON.parse(init?.body ?? '{}') as { query: string };
			if (query === CUSTOMER_SITES) {
				return { data: { customer: { displayName: 'Dana', sites: { value: '["gid://shopify/Metaobject/1"]' } } } };
			}
			if (query.startsWith('query Sites(')) {
				const name = await new Promise<string>((done) => (release = done));
				return { data: { site_0: { fields: [{ key: 'name', value: name }] } } };
			}
			throw '"the account shop is out of reach"';
		});
		return { release: (name: string) => release(name) };
	}

	it('is not kept once it comes: the next account is asked for its own', async () => {
		vi.spyOn(console, 'error').mockImplementation(() => {});
		hostWith(record(LATER));
		const shop = heldShop();
		const account = new StorefrontClient('token', 'account');

		const first = account.loadSites();
		await vi.waitFor(() => expect(vi.mocked(postJson)).toHaveBeenCalledTimes(2));
		await account.logout(() => {}).catch(() => {});
		shop.release('First account site');

		expect(await first).toBeNull();
		expect(account.sites).toEqual([]);
		const next = account.loadSites();
		await vi.waitFor(() => expect(vi.mocked(postJson).mock.calls.filter(([, init]) => init?.body?.includes('query Sites('))).toHaveLength(2));
		shop.release('Next account site');
		expect(await next).toEqual([{ name: 'Next account site' }]);
	});
});
