// The Webflow client against the fake Webflow API, through the host's real HTTP service.
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { describe, expect, it, vi } from 'vitest';
import { TokenRefusedError } from '$lib/webflow/refused-token';
import { WebflowSite } from '$lib/webflow/site';
import { demoFixture, type WebflowItemFixture } from '../fakes/fixture';
import { worldForSuite } from '../support/suite-world';

const SITE = 'wf-site-1';
const TOKEN = 'wf-token-site-1';

function fixture() {
	const world = demoFixture();
	const tokens = world.webflow.tokens;
	tokens['no-cms'] = { scopes: ['sites:read'], siteIds: [SITE] };
	tokens['read-only'] = { scopes: ['sites:read', 'cms:read'], siteIds: [SITE] };
	tokens['spaced'] = { scopes: ['sites:read', 'cms:read', ' cms:write'], siteIds: [SITE] };
	tokens['no-sites'] = { scopes: ['cms:read', 'cms:write'], siteIds: [SITE] };
	const site = world.webflow.sites[0]!;
	const item = (n: number, locale: string, shopifyId?: string): WebflowItemFixture => ({
		id: `item-${locale}-${n}`,
		cmsLocaleId: locale,
		fieldData: { name: `Thing ${n}`, slug: `thing-${n}`, ...(shopifyId ? { 'shopify-id': shopifyId } : {}) },
		lastUpdated: n === 0 ? '' : `2024-02-0${(n % 9) + 1}T00:00:00.000Z`,
		lastPublished: '2024-01-15T00:00:00.000Z'
	});
	const bulk = (id: string, items: WebflowItemFixture[]) =>
		site.collections.push({ id, displayName: id, singularName: id, slug: id, fields: [], items });
	bulk('hundred', Array.from({ length: 50 }, (_, n) => [item(n, 'cms-en'), item(n, 'cms-fr')]).flat());
	bulk('hundred-one', Array.from({ length: 101 }, (_, n) => item(n, 'cms-en')));
	bulk('empty', []);
	bulk('shifting', Array.from({ length: 110 }, (_, n) => item(n, 'cms-en')));
	bulk('shop-ids', [item(0, 'cms-en', 'gid://shopify/Product/77'), item(1, 'cms-fr', 'gid://shopify/Collection/8')]);
	return world;
}

const world = worldForSuite(fixture());
const webflowRequests = () => world.fakes.requests.filter((r) => r.host === 'webflow.localhost');

describe('WebflowSite', () => {
	it('reads the locales as Webflow has them at each call, primary first', async () => {
		const site = new WebflowSite(TOKEN, SITE);

		await expect(site.getLanguages()).resolves.toEqual([
			{ id: 'cms-en', tag: 'en' },
			{ id: 'cms-fr', tag: 'fr' }
		]);
		const locales = world.fakes.fixture.webflow.sites[0]!.locales;
		locales.secondary.push({ id: 'locale-de', cmsLocaleId: 'cms-de', tag: 'de' });
		try {
			await expect(site.getLanguages()).resolves.toEqual([
				{ id: 'cms-en', tag: 'en' },
				{ id: 'cms-fr', tag: 'fr' },
				{ id: 'cms-de', tag: 'de' }
			]);
		} finally {
			locales.secondary.pop();
		}
		expect(webflowRequests().map((r) => r.path)).toEqual(['/v2/sites/wf-site-1', '/v2/sites/wf-site-1']);

		await expect(new WebflowSite('wf-token-site-2', 'wf-site-2').getLanguages()).resolves.toEqual([
			{ id: 'cms-en2', tag: 'en' }
		]);
	});

	it('fails to read the locales of a site the token cannot reach, saying so, and keeps its list empty', async () => {
		const site = new WebflowSite(TOKEN, 'wf-site-2');

		const refusal = site.getLanguages();
		await expect(refusal).rejects.toThrow(TokenRefusedError);
		await expect(refusal).rejects.toThrow(
			"Webflow refused the site's token (You are not authorized to access this site); reauthorize the site from the dashboard"
		);
		expect(site.languages).toEqual([]);
	});

	it('lists collections and reads a schema with the built-in fields first', async () => {
		const site = new WebflowSite(TOKEN, SITE);

		const collections = await site.listCollections();
		expect(collections?.slice(0, 3).map((c) => c.displayName)).toEqual(['Products', 'Collections', 'Vendors']);

		const schema = await site.getCollectionSchema('wf-1-products');
		expect(schema.fields?.slice(0, 3).map((f) => f.slug)).toEqual(['name', 'slug', 'image']);
		expect(site.checkCollection(schema.fields ?? [], 'product').errors).toEqual([]);
	});

	it('turns missing CMS scopes into "Invalid token" and any other error answer into no list', async () => {
		await expect(new WebflowSite('no-cms', SITE).listCollections()).rejects.toThrow('Invalid token');
		await expect(new WebflowSite(TOKEN, 'wf-site-2').listCollections()).resolves.toBeUndefined();
	});

	it.each([
		['cms:read and cms:write', TOKEN, true],
		['only cms:read', 'read-only', false],
		['cms:write after a comma and a space', 'spaced', false],
		['the CMS scopes but not sites:read, which every run needs to read the site', 'no-sites', false]
	])('takes a token with %s as valid: %s', async (_, token, valid) => {
		await expect(new WebflowSite(token, SITE).isValidToken()).resolves.toBe(valid);
	});

	it('fails the scope check of a token that Webflow refuses (revoked) with the refusal, and only that', async () => {
		await expect(new WebflowSite('revoked', SITE).isValidToken()).rejects.toThrow(
			new TokenRefusedError({ message: 'Request not authorized' })
		);
		world.fakes.injectFault({ host: 'webflow.localhost', path: '/v2/token/introspect', status: 502, body: { message: 'Bad Gateway' }, times: 1 });
		await expect(new WebflowSite(TOKEN, SITE).isValidToken()).rejects.not.toBeInstanceOf(TokenRefusedError);
	});

	it.each([
		['no status', undefined, { isArchived: false, isDraft: false }],
		['"draft"', 'draft' as const, { isArchived: false, isDraft: true }],
		['"archived"', 'archived' as const, { isArchived: true, isDraft: false }]
	])('creates an item live with %s', async (_, status, flags) => {
		const site = new WebflowSite(TOKEN, SITE);
		const slug = `vendor-${status ?? 'active'}`;

		const created = await site.createItem<{ id: string }>('wf-1-vendors', { name: 'Acme', slug }, 'cms-fr', status);

		const [request] = webflowRequests();
		expect(request).toMatchObject({ method: 'POST', path: '/v2/collections/wf-1-vendors/items/live' });
		expect(request?.body).toBe(JSON.stringify({ ...flags, cmsLocaleId: 'cms-fr', fieldData: { name: 'Acme', slug } }));
		expect(world.fakes.items('wf-1-vendors').find((i) => i.id === created.id)).toMatchObject({
			cmsLocaleId: 'cms-fr',
			fieldData: { slug }
		});
	});

	it('updates an item live with its arguments in their own order, and returns error answers as results', async () => {
		const site = new WebflowSite(TOKEN, SITE);
		const { id } = await site.createItem<{ id: string }>('wf-1-collections', { name: 'Summer', slug: 'summer' }, 'cms-en');

		await site.updateItem('wf-1-collections', id, 'active', { name: 'Summer 2024' }, 'cms-en');
		expect(world.fakes.items('wf-1-collections').find((i) => i.id === id)?.fieldData.name).toBe('Summer 2024');
		expect(webflowRequests().at(-1)).toMatchObject({
			method: 'PATCH',
			path: `/v2/collections/wf-1-collections/items/${id}/live`
		});

		await expect(
			site.createItem('wf-1-collections', { name: 'Again', slug: 'summer', colour: 'red' }, 'cms-en')
		).resolves.toMatchObject({ code: 'validation_error', details: expect.any(Array) });
	});

	it.each([
		['holds 100 items', 'hundred', [0]],
		['holds 101 items', 'hundred-one', [0, 100]],
		['is empty', 'empty', [0]]
	])('rebuilds the index of a collection that %s with one page per 100 items', async (_, collection, offsets) => {
		const site = new WebflowSite(TOKEN, SITE);
		await site.getLanguages();
		world.fakes.requests.length = 0;

		const index = await site.loadCollectionItems(`webflow/${collection}`, collection);

		expect(webflowRequests().map((r) => r.path)).toEqual(
			offsets.map((o) => `/v2/collections/${collection}/items?offset=${o}&limit=100&cmsLocaleId=cms-en,cms-fr`)
		);
		const file = JSON.parse(await readFile(join(world.host.appData, 'stores/webflow', `${SITE}.json`), 'utf8'));
		expect(file[`webflow/${collection}`]).toEqual(index);
	});

	it('files an item present in two locales under each tag, takes the publication time when there is no change time, and strips shop id prefixes', async () => {
		const site = new WebflowSite(TOKEN, SITE);

		const hundred = await site.getAllCollectionItems('hundred');
		expect(Object.keys(hundred)).toHaveLength(100);
		expect(hundred['en/thing-0']).toEqual({ id: 'item-cms-en-0', lastUpdated: '2024-01-15T00:00:00.000Z' });
		expect(hundred['fr/thing-0']?.id).toBe('item-cms-fr-0');

		const ids = await site.getAllCollectionItems('shop-ids');
		expect(ids['en/thing-0']?.shopify_id).toBe('77');
		expect(ids['fr/thing-1']?.shopify_id).toBe('8');
	});

	it.each([
		['once, reads it again and gives the index of the second read', 1, 4],
		['on every read, fails after three reads rather than give a short index', 3, 6]
	])('when the listing changes between its pages %s', async (_, changes, pages) => {
		const site = new WebflowSite(TOKEN, SITE);
		const read = site._getCollectionItems.bind(site);
		const shifting = world.fakes.fixture.webflow.sites[0]!.collections.find((c) => c.id === 'shifting')!.items!;
		let left = changes;
		vi.spyOn(site, '_getCollectionItems').mockImplementation(async (collectionId, offset) => {
			const page = await read(collectionId, offset);
			// An editor deletes the first item after the first page was read: the rest move up by one.
			if (offset === 0 && left-- > 0) shifting.shift();
			return page;
		});
		await site.getLanguages();
		world.fakes.requests.length = 0;

		const index = site.getAllCollectionItems('shifting');

		if (changes === 1) expect(Object.keys(await index).sort()).toEqual(shifting.map((item) => `en/${item.fieldData.slug}`).sort());
		else await expect(index).rejects.toThrow('The items of collection shifting kept changing in Webflow while they were read');
		expect(webflowRequests()).toHaveLength(pages);
	});

	it('stores nothing when a page is an error answer', async () => {
		const site = new WebflowSite(TOKEN, SITE);

		await expect(site.loadCollectionItems('webflow/none', 'no-such-collection')).rejects.toThrow(/Not a page/);
		await expect(site.fileKVStore.get('webflow/none')).resolves.toBeUndefined();
	});

	it('tells complete settings from missing or partly chosen ones', async () => {
		const site = new WebflowSite(TOKEN, 'settings-site');
		await expect(site.hasCompleteSettings()).resolves.toBe(false);

		const settings = { product: { id: 'p', customFields: {} }, vendor: { id: '', customFields: {} }, collection: { id: 'c', customFields: {} } };
		await site.fileKVStore.set('collection_settings', settings);
		await expect(site.hasCompleteSettings()).resolves.toBe(false);

		settings.vendor.id = 'v';
		await site.fileKVStore.set('collection_settings', settings);
		await expect(site.hasCompleteSettings()).resolves.toBe(true);
	});
});
