import { afterEach, describe, expect, it, vi } from 'vitest';
import { TokenRefusedError } from '$lib/webflow/refused-token';
import type { WebflowSite } from '$lib/webflow/site';
import { checkSiteToken, idleTokenCheck, type TokenCheckSteps, type TokenCheckView } from './token-check';

const siteOf = (token: string, valid: boolean | Error) =>
	({
		token,
		siteId: 'wf-1',
		isValidToken: () => (valid instanceof Error ? Promise.reject(valid) : Promise.resolve(valid))
	}) as unknown as WebflowSite;

function run(overrides: Partial<TokenCheckSteps> & { valid?: boolean | Error }) {
	const saved: string[] = [];
	const dropped: string[] = [];
	const messages: string[] = [];
	let view = idleTokenCheck();
	const steps: TokenCheckSteps = {
		account: new AbortController().signal,
		getCachedWebflowSite: async () => null,
		fetchSiteToken: async () => 'shop-token',
		makeSite: (token) => siteOf(token, overrides.valid ?? true),
		saveSiteToken: async (_id, token) => void saved.push(token),
		dropSiteToken: async (id, token) => void dropped.push(`${id} ${token}`),
		...overrides
	};
	const done = checkSiteToken('wf-1', steps, (change: Partial<TokenCheckView>) => {
		view = { ...view, ...change };
		if (change.message) messages.push(change.message);
	});
	return { done, saved, dropped, messages, view: () => view };
}

describe('the site token check', () => {
	afterEach(() => {
		vi.restoreAllMocks();
	});

	it('takes a cached token as it is, without a scope check', async () => {
		const cached = siteOf('cached', new Error('never asked'));
		const check = run({ getCachedWebflowSite: async () => cached });
		await check.done;

		expect(check.view()).toMatchObject({ checking: false, message: '', error: '', wfSite: cached });
		expect(check.saved).toEqual([]);
	});

	it('checks the scopes of a token from the shop, then caches and uses it', async () => {
		const check = run({});
		await check.done;

		expect(check.messages).toEqual(['Checking Webflow token...', 'Checking permissions...']);
		expect(check.view()).toMatchObject({ checking: false, message: '', error: '', authorize: false });
		expect(check.view().wfSite?.token).toBe('shop-token');
		expect(check.saved).toEqual(['shop-token']);
	});

	it.each([
		[
			'no token in the shop',
			{ fetchSiteToken: async () => null },
			"Seems your site doesn't have a valid Webflow token, reauthorize the site from the dashboard"
		],
		[
			'a token without the CMS scopes',
			{ valid: false },
			"Seems your site token doesn't have all necessary permissions to create CMS items, reauthorize the site from the dashboard"
		]
	])('keeps the checking view with its error and "Authorize" for %s', async (_name, overrides, error) => {
		const check = run(overrides);
		await check.done;

		expect(check.view()).toMatchObject({ checking: true, message: '', error, authorize: true, retry: false });
		expect(check.view().wfSite).toBeUndefined();
		expect(check.saved).toEqual([]);
	});

	it('takes a token that Webflow refuses for a token problem: drops it from the cache and offers "Authorize"', async () => {
		const refused = new TokenRefusedError({ code: 'not_authorized', message: 'Request not authorized' });
		const check = run({ valid: refused });
		await check.done;

		expect(check.view()).toMatchObject({
			checking: true,
			message: '',
			error: "Seems your site doesn't have a valid Webflow token, reauthorize the site from the dashboard",
			authorize: true,
			retry: false
		});
		expect(check.view().wfSite).toBeUndefined();
		expect(check.saved).toEqual([]);
		expect(check.dropped).toEqual(['wf-1 shop-token']);
	});

	it.each([
		['the token cache', { getCachedWebflowSite: () => Promise.reject(new Error('no keyring')) }],
		['the token lookup', { fetchSiteToken: () => Promise.reject('"error sending request"') }],
		['the scope check', { valid: new Error('Webflow gave no scopes for the token') }],
		['caching the token', { saveSiteToken: () => Promise.reject(new Error('no keyring')) }]
	])('leaves its message and offers to try again when %s fails', async (_name, overrides) => {
		const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
		const check = run(overrides);
		await check.done;

		expect(check.view()).toMatchObject({
			message: '',
			error: 'Could not check the Webflow token, try again',
			retry: true,
			authorize: false
		});
		expect(check.view().wfSite).toBeUndefined();
		expect(check.dropped).toEqual([]);
		expect(errors).toHaveBeenCalledTimes(1);
	});

	it.each([
		['the token cache', 'cache'],
		['the token lookup', 'lookup'],
		['the scope check', 'scopes']
	] as const)('shows and stores nothing more once "Log out" came while %s was waited for', async (_name, held) => {
		const account = new AbortController();
		let answer: (() => void) | undefined;
		const holding = <T>(step: string, value: T) =>
			step === held ? new Promise<T>((done) => (answer = () => done(value))) : Promise.resolve(value);
		const check = run({
			account: account.signal,
			getCachedWebflowSite: () => holding('cache', null),
			fetchSiteToken: () => holding('lookup', 'shop-token'),
			makeSite: (token) => ({ ...siteOf(token, true), isValidToken: () => holding('scopes', true) }) as unknown as WebflowSite
		});
		await vi.waitFor(() => expect(answer).toBeDefined());
		const before = check.view();

		account.abort();
		answer!();
		await check.done;

		expect(check.saved).toEqual([]);
		expect(check.view()).toEqual(before);
	});

	it('clears an earlier failure when run again', async () => {
		vi.spyOn(console, 'error').mockImplementation(() => {});
		let view: TokenCheckView = { ...idleTokenCheck(), error: 'Could not check the Webflow token, try again', retry: true };
		const seen: TokenCheckView[] = [];
		const steps: TokenCheckSteps = {
			account: new AbortController().signal,
			getCachedWebflowSite: () => new Promise(() => {}),
			fetchSiteToken: async () => null,
			makeSite: (token) => siteOf(token, true),
			saveSiteToken: async () => {},
			dropSiteToken: async () => {}
		};

		void checkSiteToken('wf-1', steps, (change) => seen.push((view = { ...view, ...change })));

		expect(view).toMatchObject({ checking: true, error: '', retry: false, message: 'Checking Webflow token...' });
		expect(seen).toHaveLength(1);
	});
});
