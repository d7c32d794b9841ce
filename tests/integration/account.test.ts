// The account session against the fake account shop, with the sign-in record in the real credential store (run on
// a session bus with an unlocked keyring).
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { CUSTOMER } from '$lib/shop/account-documents';
import { StorefrontClient } from '$lib/shop/storefront';
import { loadSiteCards } from '$lib/pages/sites';
import { accountSitesSteps } from '$lib/pages/sites-steps';
import { saveSiteToken, getCachedWebflowSite } from '$lib/webflow/tokens';
import { demoFixture, siteMetaobject } from '../fakes/fixture';
import { deleteEntry, readEntry, writeEntry } from '../support/credentials';
import { ACCOUNT_STORE } from '../support/fakes-settings';
import { startWorld, type World } from '../support/world';

const EMAIL = 'demo@example.com';
const PASSWORD = 'demo-password';

function fixture() {
	const world = demoFixture();
	const account = world.shops[ACCOUNT_STORE]!;
	const customer = (n: number, email: string, sites?: string) => ({
		id: `gid://shopify/Customer/${n}`,
		email,
		password: PASSWORD,
		firstName: 'Other',
		lastName: String(n),
		metafields: sites === undefined ? [] : [{ namespace: 'custom', key: 'sites', type: 'json', value: sites }]
	});
	account.customers!.push(
		customer(2, 'none@example.com'),
		customer(3, 'empty@example.com', '[]'),
		customer(4, 'lost@example.com', JSON.stringify(['gid://shopify/Metaobject/101', 'gid://shopify/Metaobject/404'])),
		customer(5, 'typed@example.com', JSON.stringify(['gid://shopify/Metaobject/201']))
	);
	account.metaobjects!.push(
		siteMetaobject('gid://shopify/Metaobject/201', { plan: 'free', seats: '12', limits: '{"items":5}', flag: 'true', blank: null })
	);
	return world;
}

let world: World;
const client = () => new StorefrontClient(world.fakes.shop(ACCOUNT_STORE).fixture.storefrontToken, ACCOUNT_STORE);
const accountRequests = () => world.fakes.requests.filter((r) => r.host === `${ACCOUNT_STORE}.localhost`);
const storedRecord = async () => {
	const text = await readEntry('accessToken');
	return text === null ? null : (JSON.parse(text) as { accessToken: string; expiresAt: string });
};
const plantRecord = (expiresAt: string, accessToken = 'planted') =>
	writeEntry('accessToken', JSON.stringify({ accessToken, expiresAt }));

beforeAll(async () => {
	world = await startWorld(fixture());
});
afterAll(() => world.stop());
beforeEach(async () => {
	vi.spyOn(console, 'log').mockImplementation(() => {});
	await deleteEntry('accessToken');
	world.fakes.requests.length = 0;
});
afterEach(() => {
	world.fakes.clearFaults();
	vi.restoreAllMocks();
});

describe('sign-in', () => {
	it('stores the record as the shop returned it and answers with the customer fetched with it', async () => {
		const customer = await client().login(EMAIL, PASSWORD);

		expect(customer).toEqual({
			displayName: 'Dana Demo',
			email: EMAIL,
			id: 'gid://shopify/Customer/1',
			firstName: 'Dana',
			lastName: 'Demo'
		});
		const record = await storedRecord();
		const session = world.fakes.shop(ACCOUNT_STORE).sessions.get(record!.accessToken);
		expect(record).toEqual({ accessToken: record!.accessToken, expiresAt: session!.expiresAt });
		expect(accountRequests()[0]!.headers['x-shopify-storefront-access-token']).toBe(
			demoFixture().shops[ACCOUNT_STORE]!.storefrontToken
		);
	});

	it('throws the shop\'s user errors for a wrong password and leaves the stored record alone', async () => {
		await plantRecord('2099-01-01T00:00:00Z', 'earlier');
		const logged: unknown[] = [];
		vi.spyOn(console, 'log').mockImplementation((...args) => void logged.push(...args));

		const failure = await client().login(EMAIL, 'wrong').catch((error: unknown) => error);

		expect(Array.isArray(failure) && (failure as { message: string }[])[0]?.message).toBe('Unidentified customer');
		await expect(storedRecord()).resolves.toEqual({ accessToken: 'earlier', expiresAt: '2099-01-01T00:00:00Z' });
		expect(JSON.stringify(logged)).not.toContain('wrong');
		expect(JSON.parse(accountRequests()[0]!.body).query).not.toContain('wrong');
	});
});

describe('customer', () => {
	it.each([
		['has expired a second ago', () => new Date(Date.now() - 1_000).toISOString()],
		['is not a date', () => 'someday']
	])('drops a record whose expiry %s and answers null', async (_, expiresAt) => {
		await plantRecord(expiresAt());

		await expect(client().customer()).resolves.toBeNull();

		await vi.waitFor(async () => expect(await readEntry('accessToken')).toBeNull());
		expect(accountRequests()).toHaveLength(0);
	});

	it('answers null for a record the shop no longer accepts, and keeps it', async () => {
		await plantRecord('2099-01-01T00:00:00Z', 'revoked');

		await expect(client().customer()).resolves.toBeNull();

		await expect(storedRecord()).resolves.toMatchObject({ accessToken: 'revoked' });
	});

	it('takes over the record an earlier installation left in its store file, once', async () => {
		const record = { accessToken: 'from-file', expiresAt: '2099-01-01T00:00:00Z' };
		const file = join(world.host.appData, 'stores', `${ACCOUNT_STORE}-data.json`);
		await mkdir(join(world.host.appData, 'stores'), { recursive: true });
		await writeFile(file, JSON.stringify({ accessToken: record, moneyFormat: '${{amount}}' }, null, 2));

		await client().customer();

		await expect(storedRecord()).resolves.toEqual(record);
		await vi.waitFor(async () => expect(JSON.parse(await readFile(file, 'utf8'))).toEqual({ moneyFormat: '${{amount}}' }));
		await deleteEntry('accessToken');
		await client().customer();
		await expect(storedRecord()).resolves.toBeNull();
	});
});

describe('query', () => {
	it('returns data even beside errors, and throws the errors unchanged without data', async () => {
		world.fakes.injectFault({ status: 200, body: { data: { customer: null }, errors: [{ message: 'partial' }] }, times: 1 });
		await expect(client().query(CUSTOMER, { customerAccessToken: 'x' })).resolves.toEqual({ customer: null });

		await expect(client().query('{ customer { id } }')).rejects.toEqual([
			expect.objectContaining({ message: expect.stringContaining('customerAccessToken') })
		]);
	});
});

describe('loadSites', () => {
	it('lists the sites in the account\'s order, and answers from memory once it has them, even after expiry', async () => {
		const account = client();
		await account.login(EMAIL, PASSWORD);
		world.fakes.requests.length = 0;

		const sites = await account.loadSites();

		expect(sites?.map((s) => [s.project_id, s.plan, s.shopify_domain])).toEqual([
			['wf-site-1', 'free', 'demo-shop'],
			['wf-site-2', 'pro', 'demo-shop']
		]);
		const sitesQuery = JSON.parse(accountRequests()[1]!.body);
		expect(sitesQuery.variables).toEqual({ site_0: 'gid://shopify/Metaobject/101', site_1: 'gid://shopify/Metaobject/102' });

		await plantRecord(new Date(Date.now() - 1_000).toISOString());
		await expect(account.loadSites()).resolves.toBe(sites);
		expect(accountRequests()).toHaveLength(2);
	});

	it('decodes each site field as JSON when it parses', async () => {
		const account = client();
		await account.login('typed@example.com', PASSWORD);

		await expect(account.loadSites()).resolves.toEqual([{ plan: 'free', seats: 12, limits: { items: 5 }, flag: true, blank: null }]);
	});

	it.each(['none@example.com', 'empty@example.com'])(
		'gives an empty list for %s with one request, and asks again next time',
		async (email) => {
			const account = client();
			await account.login(email, PASSWORD);
			world.fakes.requests.length = 0;

			await expect(account.loadSites()).resolves.toEqual([]);
			await expect(account.loadSites()).resolves.toEqual([]);
			expect(accountRequests()).toHaveLength(2);
		}
	);

	it('fails for a site the shop does not show, and for a sign-in the shop refuses', async () => {
		const account = client();
		await account.login('lost@example.com', PASSWORD);
		await expect(account.loadSites()).rejects.toThrow(/does not show/);

		await plantRecord('2099-01-01T00:00:00Z', 'revoked');
		await expect(client().loadSites()).rejects.toThrow(/no longer accepts/);
		await expect(storedRecord()).resolves.toMatchObject({ accessToken: 'revoked' });
	});

	it('answers null without a sign-in', async () => {
		await expect(client().loadSites()).resolves.toBeNull();
		expect(accountRequests()).toHaveLength(0);
	});
});

describe('logout', () => {
	it('drops the record, signs out at the shop, forgets sites and cached tokens, and shows the sign-in page', async () => {
		const account = client();
		await account.login(EMAIL, PASSWORD);
		const token = (await storedRecord())!.accessToken;
		await account.loadSites();
		await saveSiteToken('wf-site-1', 'cached');
		const routes: string[] = [];

		const answer = await account.logout((route) => routes.push(route));

		expect(routes).toEqual(['/login']);
		expect(answer?.customerAccessTokenDelete).toMatchObject({ deletedAccessToken: token, userErrors: [] });
		expect(account.sites).toEqual([]);
		await vi.waitFor(async () => expect(await readEntry('accessToken')).toBeNull());
		await vi.waitFor(async () => expect(await getCachedWebflowSite('wf-site-1')).toBeNull());
		expect(world.fakes.shop(ACCOUNT_STORE).sessions.has(token)).toBe(false);

		world.fakes.requests.length = 0;
		await account.login(EMAIL, PASSWORD);
		await account.loadSites();
		expect(accountRequests().length).toBeGreaterThan(2);
	});

	it("leaves the next account neither the sites page's site list nor a token it was looking up", async () => {
		const account = client();
		await account.login(EMAIL, PASSWORD);
		// The sites page's first token lookup is held at the account shop until the sign-out is over.
		let release = () => {};
		world.fakes.injectFault({ path: /^\/admin\//, until: new Promise<void>((done) => (release = done)), times: 1 });
		const adminAsked = () => accountRequests().filter((r) => r.path.startsWith('/admin/')).length;
		const loading = loadSiteCards(accountSitesSteps(account));
		await vi.waitFor(() => expect(adminAsked()).toBe(1));

		await account.logout(() => {});
		release();

		await expect(loading).rejects.toThrow();
		expect(adminAsked()).toBe(1);
		await vi.waitFor(async () => expect(await readEntry('tokens')).toBeNull());
		await account.login('typed@example.com', PASSWORD);
		expect((await account.loadSites())?.map((site) => site.plan)).toEqual(['free']);
		expect(await readEntry('tokens')).toBeNull();
	});

	it('sends no sign-out request without a record, and still shows the sign-in page', async () => {
		const routes: string[] = [];

		await expect(client().logout((route) => routes.push(route))).resolves.toBeUndefined();

		expect(routes).toEqual(['/login']);
		expect(accountRequests()).toHaveLength(0);
	});
});
