// The fakes themselves: answers in the shapes of the webflow-api package's wire schemas, Webflow's refusals, and the
// Shopify endpoints' checks. Requests go straight from Node, trusting the fakes' test authority.
import { access, readFile } from 'node:fs/promises';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { WebflowClient } from 'webflow-api';
import * as wire from 'webflow-api/serialization';
import { CatalogueClient } from '$lib/shop/catalogue-client';
import { syncSite } from '$lib/sync/sync-site';
import { WebflowSite } from '$lib/webflow/site';
import { catalogueWorld, PRODUCTS, SHOP, SHOP_TOKEN, SITE_ID, WEBFLOW_TOKEN, worldSettings } from '../support/catalogue-world';
import { startWorld, type World } from '../support/world';
import { makeTestAuthority } from './certs';
import { demoFixture } from './fixture';
import { callFakes, callWebflow } from './https-call';
import { startFakes, type Fakes } from './server';
import { addLocale, removeLocale } from './webflow-locales';

// The app's own runs below are about what they send, not about their pacing.
vi.mock('$lib/webflow/requests', async (original) => (await import('../support/unpaced-webflow')).noPagePause(original));
vi.mock('$lib/webflow/limiter', async (original) => (await import('../support/unpaced-webflow')).unboundLimiter(original));

let fakes: Fakes;
let ca: string;

const present = (path: string) => access(path).then(() => true, () => false);

beforeAll(async () => {
	fakes = await startFakes({ webflow: { rateLimit: 60, windowMs: 60_000 } });
	ca = await readFile(fakes.caFile, 'utf8');
});
afterAll(() => fakes.close());

const call = (host: string, method: string, path: string, headers: Record<string, string> = {}, body?: unknown) =>
	callFakes({ port: fakes.port, ca }, host, method, path, headers, body);

const webflow = (method: string, path: string, token?: string, body?: unknown) =>
	callWebflow({ port: fakes.port, ca }, method, path, token, body);

/** Parses `value` with a webflow-api wire schema, refusing unknown keys; gives the schema's complaints. */
function shapeErrors(schema: { parse: (raw: unknown, opts: object) => { ok: boolean; errors?: unknown[] } }, value: unknown) {
	const result = schema.parse(value, { unrecognizedObjectKeys: 'fail', skipValidation: false });
	return result.ok ? [] : result.errors;
}

describe('Webflow fake', () => {
	it('answers in the shapes of the Webflow Data API v2', async () => {
		const created = await webflow('POST', '/collections/wf-1-vendors/items/live', undefined, {
			isArchived: false,
			isDraft: false,
			cmsLocaleId: 'cms-en',
			fieldData: { name: 'Acme', slug: 'acme' }
		});
		const checks: [string, Parameters<typeof shapeErrors>[0], unknown][] = [
			['site', wire.Site, (await webflow('GET', '/sites/wf-site-1')).body],
			['collection list', wire.CollectionList, (await webflow('GET', '/sites/wf-site-1/collections')).body],
			['collection', wire.Collection, (await webflow('GET', '/collections/wf-1-products')).body],
			['item list', wire.CollectionItemList, (await webflow('GET', '/collections/wf-1-vendors/items?offset=0')).body],
			['created item', wire.CollectionItem, created.body],
			['introspection', wire.Authorization, (await webflow('GET', '/token/introspect')).body],
			['error', wire.Error_, (await webflow('GET', '/collections/nothing')).body]
		];

		expect(checks.map(([name, schema, value]) => [name, shapeErrors(schema, value)])).toEqual(
			checks.map(([name]) => [name, []])
		);
		expect(created.status).toBe(202);
	});

	it.each([
		['no token', '', 'GET', '/sites/wf-site-1', undefined, 401, 'not_authorized'],
		['a token without CMS scopes', 'wf-token-site-2', 'POST', '/collections/wf-2-vendors/items/live', { fieldData: { name: 'A', slug: 'a' } }, 403, 'missing_scopes'],
		['a site of another token', 'wf-token-site-2', 'GET', '/sites/wf-site-1', undefined, 403, 'not_authorized'],
		['an unknown field', 'wf-token-site-1', 'POST', '/collections/wf-1-vendors/items/live', { fieldData: { name: 'A', slug: 'a-1', colour: 'red' } }, 400, 'validation_error'],
		['a wrong type', 'wf-token-site-1', 'POST', '/collections/wf-1-products/items/live', { fieldData: { name: 'A', slug: 'a-2', price: '10' } }, 400, 'validation_error'],
		['a bare address for an Image field', 'wf-token-site-1', 'POST', '/collections/wf-1-products/items/live', { fieldData: { name: 'A', slug: 'a-4', image: 'https://cdn.localhost/a.png' } }, 400, 'validation_error'],
		['an Image value with a number for its alt text', 'wf-token-site-1', 'POST', '/collections/wf-1-products/items/live', { fieldData: { name: 'A', slug: 'a-5', image: { url: 'https://cdn.localhost/a.png', alt: 3 } } }, 400, 'validation_error'],
		['a body member Webflow does not know', 'wf-token-site-1', 'POST', '/collections/wf-1-vendors/items/live', { cmsLocaleIds: ['cms-en'], fieldData: { name: 'A', slug: 'a-6' } }, 400, 'validation_error'],
		['a change whose body member has the wrong type', 'wf-token-site-1', 'PATCH', '/collections/wf-1-vendors/items/nope/live', { isDraft: 'no', fieldData: {} }, 400, 'validation_error'],
		['a page of more than 100 items', 'wf-token-site-1', 'GET', '/collections/wf-1-vendors/items?limit=101', undefined, 400, 'validation_error'],
		['a page of no items', 'wf-token-site-1', 'GET', '/collections/wf-1-vendors/items?limit=0', undefined, 400, 'validation_error'],
		['a listing in a locale the site does not have', 'wf-token-site-1', 'GET', '/collections/wf-1-vendors/items?cmsLocaleId=cms-en,cms-de', undefined, 400, 'validation_error'],
		['a missing slug', 'wf-token-site-1', 'POST', '/collections/wf-1-vendors/items/live', { fieldData: { name: 'A' } }, 400, 'validation_error'],
		['a reference to no item', 'wf-token-site-1', 'POST', '/collections/wf-1-products/items/live', { fieldData: { name: 'A', slug: 'a-3', vendor: 'nope' } }, 400, 'validation_error'],
		['an unknown item', 'wf-token-site-1', 'PATCH', '/collections/wf-1-vendors/items/nope/live', { cmsLocaleId: 'cms-en', fieldData: {} }, 404, 'resource_not_found']
	])('refuses %s', async (_, token, method, path, body, status, code) => {
		const answer = await webflow(method, path, token, body);

		expect(answer.status).toBe(status);
		expect(answer.body).toMatchObject({ code });
	});

	it('takes Image values in their documented form', async () => {
		const product = (slug: string, image: unknown) =>
			webflow('POST', '/collections/wf-1-products/items/live', undefined, { cmsLocaleId: 'cms-en', fieldData: { name: slug, slug, image } });

		expect((await product('with-alt', { url: 'https://cdn.localhost/a.png', alt: 'A hat' })).status).toBe(202);
		expect((await product('without-alt', { url: 'https://cdn.localhost/a.png' })).status).toBe(202);
		expect((await product('by-file', { fileId: 'f1', url: 'https://cdn.localhost/a.png', alt: null })).status).toBe(202);
	});

	it('lists items in the locales of one comma-separated cmsLocaleId, and ignores parameters Webflow does not document', async () => {
		for (const cmsLocaleId of ['cms-en', 'cms-fr']) {
			await webflow('POST', '/collections/wf-1-collections/items/live', undefined, { cmsLocaleId, fieldData: { name: 'Listed', slug: 'listed' } });
		}
		const listed = async (query: string) => {
			const answer = await webflow('GET', `/collections/wf-1-collections/items?${query}`);
			const { items } = answer.body as { items: { cmsLocaleId: string; fieldData: { slug: string } }[] };
			return items.filter((item) => item.fieldData.slug === 'listed').map((item) => item.cmsLocaleId);
		};

		expect(await listed('offset=0&limit=100&cmsLocaleId=cms-en,cms-fr')).toEqual(['cms-en', 'cms-fr']);
		expect(await listed('cmsLocaleId=cms-fr')).toEqual(['cms-fr']);
		expect(await listed('offset=0&cmsLocaleIds=cms-en&cmsLocaleIds=cms-fr')).toEqual(['cms-en']);
	});

	it('keeps slugs unique per collection and locale', async () => {
		const item = (slug: string, cmsLocaleId: string) =>
			webflow('POST', '/collections/wf-1-collections/items/live', undefined, { cmsLocaleId, fieldData: { name: slug, slug } });

		expect((await item('unique', 'cms-en')).status).toBe(202);
		expect((await item('unique', 'cms-fr')).status).toBe(202);
		const again = await item('unique', 'cms-en');
		expect(again.status).toBe(400);
		expect(again.body).toMatchObject({ details: [{ param: 'slug', description: "Unique value is already in database: 'unique'" }] });
	});

	it('gives existing items an unpublished variant in a locale added, and refuses a removed locale as unknown', async () => {
		const token = 'locale-token';
		fakes.fixture.webflow.tokens[token] = { scopes: ['sites:read', 'cms:read', 'cms:write'], siteIds: ['wf-site-2'] };
		const site = fakes.fixture.webflow.sites.find((candidate) => candidate.id === 'wf-site-2')!;
		const body = (cmsLocaleId: string) => ({ cmsLocaleId, fieldData: { name: 'Kept', slug: 'kept' } });
		const { id } = (await webflow('POST', '/collections/wf-2-vendors/items/live', token, body('cms-en2'))).body as { id: string };
		const listing = '/collections/wf-2-vendors/items?cmsLocaleId=cms-en2,cms-fr2';
		const unknown = { code: 'validation_error', details: [{ param: 'cmsLocaleId', description: 'Unknown locale: cms-fr2' }] };

		addLocale(site, { id: 'locale-fr2', cmsLocaleId: 'cms-fr2', tag: 'fr' });
		const { items } = (await webflow('GET', listing, token)).body as { items: { id: string; cmsLocaleId: string; lastPublished: string | null; fieldData: object }[] };
		expect(items.map((item) => [item.id, item.cmsLocaleId, item.lastPublished === null])).toEqual([
			[id, 'cms-en2', false],
			[id, 'cms-fr2', true]
		]);
		expect(items[1]!.fieldData).toEqual(items[0]!.fieldData);
		expect((await webflow('PATCH', `/collections/wf-2-vendors/items/${id}/live`, token, body('cms-fr2'))).status).toBe(409);

		removeLocale(site, 'cms-fr2');
		expect(((await webflow('GET', '/sites/wf-site-2', token)).body as { locales: { secondary: unknown[] } }).locales.secondary).toEqual([]);
		for (const refused of [
			await webflow('GET', listing, token),
			await webflow('PATCH', `/collections/wf-2-vendors/items/${id}/live`, token, body('cms-fr2'))
		]) {
			expect(refused).toMatchObject({ status: 400, body: unknown });
		}
	});

	it('allows 60 requests a minute per token, then answers 429 with Retry-After', async () => {
		const token = 'fresh-token';
		fakes.fixture.webflow.tokens[token] = { scopes: [], siteIds: [] };
		const answers = [];
		for (let i = 0; i < 61; i++) answers.push(await webflow('GET', '/token/introspect', token));

		expect(answers.slice(0, 60).every((a) => a.status === 200)).toBe(true);
		expect(answers[60]).toMatchObject({ status: 429, body: { code: 'too_many_requests' } });
		expect(Number(answers[60]!.headers['retry-after'])).toBeGreaterThan(0);
		expect((await webflow('GET', '/token/introspect', 'wf-token-site-1')).status).toBe(200);
	});
});

/** The query that the webflow-api package's own client writes for one page of an item listing. */
async function packageListingQuery(page: { cmsLocaleId: string; offset: number; limit: number }): Promise<string[][]> {
	let sent = '';
	vi.stubGlobal('fetch', async (url: string | URL) => {
		sent = String(url);
		return Response.json({ items: [], pagination: { ...page, total: 0 } });
	});
	try {
		await new WebflowClient({ accessToken: 'unused', baseUrl: 'https://webflow.invalid/v2' }).collections.items.listItems('c', page);
	} finally {
		vi.unstubAllGlobals();
	}
	return [...new URL(sent).searchParams].sort();
}

describe('what the app sends to Webflow', () => {
	let world: World;

	beforeAll(async () => {
		const fixture = catalogueWorld({ products: 2, collections: 1, vendors: 1, locales: ['en', 'fr'] });
		const products = fixture.shops[SHOP]!.products!;
		products[0]!.featuredImage = { url: 'https://cdn.localhost/product-0.png', altText: 'Product 0, front' };
		products.forEach((product, n) => {
			product.metafields = [{ namespace: 'custom', key: 'grams', type: 'number_integer', value: String(250 + n) }];
		});
		fixture.webflow.sites[0]!.collections[0]!.fields.push({ id: 'f-grams', slug: 'grams', displayName: 'Grams', type: 'Number' });
		world = await startWorld(fixture, { webflow: { rateLimit: 1_000_000 } });
	});
	afterAll(() => world.stop());

	it('holds to the webflow-api package\'s request forms and the documented field values', async () => {
		vi.spyOn(console, 'log').mockImplementation(() => {});
		const settings = worldSettings();
		settings.product.customFields.Grams = { namespace: 'custom', key: 'grams', isMetafield: true, webflow: 'grams', type: 'Number' };
		const site = new WebflowSite(WEBFLOW_TOKEN, SITE_ID);
		await site.fileKVStore.set('collection_settings', settings);
		const run = (force: boolean) => syncSite(site, new CatalogueClient(SHOP_TOKEN, SHOP), () => {}, force);

		await run(true);
		world.fakes.fixture.shops[SHOP]!.products![1]!.updatedAt = new Date(Date.now() + 3_600_000).toISOString();
		await run(false);

		expect(
			world.fakes.items(PRODUCTS).map((item) => [item.fieldData.slug, item.fieldData.image, item.fieldData.grams])
		).toEqual([
			['product-0', { url: 'https://cdn.localhost/product-0.png', alt: 'Product 0, front' }, 250],
			['product-0-fr', { url: 'https://cdn.localhost/product-0.png', alt: 'Product 0, front' }, 250],
			['product-1', { url: 'https://cdn.localhost/product-1.png' }, 251],
			['product-1-fr', { url: 'https://cdn.localhost/product-1.png' }, 251]
		]);

		const sent = world.fakes.requests.filter((r) => r.host === 'webflow.localhost');
		const listings = sent.filter((r) => r.method === 'GET' && r.path.includes('/items?'));
		const writes = sent.filter((r) => r.method === 'POST' || r.method === 'PATCH');
		expect(listings).toHaveLength(3);
		// Each of the 4 records made in both locales at once, published in the first (one request per collection) and
		// written live in the second; then product 1 updated in each.
		expect(writes.filter((r) => r.method === 'POST').map((r) => r.path.replace(/^.*\/items\//, ''))).toEqual([
			'bulk',
			'publish',
			'bulk',
			'publish',
			'bulk',
			'bulk',
			'publish'
		]);
		expect(writes.filter((r) => r.method === 'PATCH')).toHaveLength(6);

		for (const listing of listings) {
			const query = [...new URL(listing.path, 'https://webflow.invalid').searchParams].sort();
			const offset = Number(new URL(listing.path, 'https://webflow.invalid').searchParams.get('offset'));
			expect(query).toEqual(await packageListingQuery({ cmsLocaleId: 'cms-en,cms-fr', offset, limit: 100 }));
		}
		const bodyErrors = writes.map((r) => [
			r.method,
			r.path,
			shapeErrors(
				r.method === 'PATCH'
					? wire.CollectionItemPatchSingle
					: r.path.endsWith('/bulk')
						? wire.collections.CreateBulkCollectionItemRequestBody
						: r.path.endsWith('/publish')
							? wire.collections.ItemsPublishItemRequest
							: wire.collections.ItemsCreateItemLiveRequestBody,
				JSON.parse(r.body)
			)
		]);
		expect(bodyErrors).toEqual(writes.map((r) => [r.method, r.path, []]));
	});
});

describe('Shopify fakes', () => {
	const storefront = (store: string, token: string, body: unknown) =>
		call(`${store}.localhost`, 'POST', '/api/2024-01/graphql.json', { 'x-shopify-storefront-access-token': token, 'content-type': 'application/json' }, body);
	const account = demoFixture().shops['kestrova-app']!;

	it('refuses a wrong storefront token, and a wrong admin token with the Admin API\'s text', async () => {
		expect(await storefront('kestrova-app', 'wrong', { query: '{ shop { name } }' })).toMatchObject({
			status: 401,
			body: { errors: [{ extensions: { code: 'UNAUTHORIZED' } }] }
		});
		const admin = await call('kestrova-app.localhost', 'POST', '/admin/api/2023-10/graphql.json', { 'x-shopify-access-token': 'wrong' }, { query: '{ __typename }' });
		expect(admin).toMatchObject({ status: 401, body: { errors: expect.stringContaining('Invalid API key') } });
	});

	it.each([
		['an unknown field', '{ shop { nickname } }', /Cannot query field "nickname"/],
		['a wrong argument', '{ products(count: 2) { nodes { id } } }', /Unknown argument "count"/],
		['a wrong variable type', 'query ($t: Int!) { customer(customerAccessToken: $t) { id } }', /Variable "\$t" of type "Int!"/],
		['an unknown directive', '{ shop @inLocale(language: FR) { name } }', /Unknown directive "@inLocale"/],
		['a bad language', 'query @inContext(language: XX) { shop { name } }', /Value "XX" does not exist in "LanguageCode"/]
	])('fails a document with %s as the Storefront API does', async (_, query, message) => {
		const answer = await storefront('kestrova-app', account.storefrontToken, { query });

		expect(answer.status).toBe(200);
		expect(answer.body).not.toHaveProperty('data');
		expect((answer.body as { errors: { message: string }[] }).errors.map((e) => e.message).join('\n')).toMatch(message);
	});

	it('answers in the language of @inContext, with the shop\'s primary language as the fallback', async () => {
		const query = 'query ($language: LanguageCode) @inContext(language: $language) { products(first: 1) { nodes { title } } }';
		const title = async (language: string) => {
			const answer = await storefront('demo-shop', 'fedcba9876543210fedcba9876543210', { query, variables: { language } });
			return (answer.body as { data: { products: { nodes: { title: string }[] } } }).data.products.nodes[0]?.title;
		};

		expect(await title('FR')).toBe('Chapeau de paille');
		expect(await title('DE')).toBe('Straw Hat');
	});

	it('shows a single file reference under reference and a list of them under references', async () => {
		const file = (n: number) => ({ __typename: 'GenericFile', url: `https://example.com/${n}.pdf` });
		fakes.fixture.shops['demo-shop']!.products![0]!.metafields!.push(
			{ namespace: 'custom', key: 'manual', type: 'file_reference', value: 'gid://shopify/GenericFile/1', references: [file(1)] },
			{ namespace: 'custom', key: 'sheets', type: 'list.file_reference', value: '[]', references: [file(2), file(3)] }
		);
		const answer = await storefront('demo-shop', 'fedcba9876543210fedcba9876543210', {
			query: `{ products(first: 1) { nodes { metafields(identifiers: [{namespace: "custom", key: "manual"}, {namespace: "custom", key: "sheets"}]) {
				reference { ... on GenericFile { url } } references(first: 10) { nodes { ... on GenericFile { url } } } } } } }`
		});

		expect((answer.body as { data: { products: { nodes: { metafields: unknown }[] } } }).data.products.nodes[0]!.metafields).toEqual([
			{ reference: { url: 'https://example.com/1.pdf' }, references: null },
			{ reference: null, references: { nodes: [{ url: 'https://example.com/2.pdf' }, { url: 'https://example.com/3.pdf' }] } }
		]);
	});

	it('pages products 100 at a time with cursors', async () => {
		const products = await call('demo-shop.localhost', 'POST', '/api/2024-01/graphql.json', { 'x-shopify-storefront-access-token': 'fedcba9876543210fedcba9876543210' }, {
			query: '{ products(first: 1) { nodes { handle } pageInfo { hasNextPage endCursor } } }'
		});
		const page = (products.body as { data: { products: { pageInfo: { hasNextPage: boolean; endCursor: string } } } }).data.products;
		expect(page.pageInfo.hasNextPage).toBe(true);

		const next = await storefront('demo-shop', 'fedcba9876543210fedcba9876543210', {
			query: 'query ($after: String) { products(first: 100, after: $after) { nodes { handle } pageInfo { hasNextPage } } }',
			variables: { after: page.pageInfo.endCursor }
		});
		expect(next.body).toEqual({ data: { products: { nodes: [{ handle: 'gift-card' }], pageInfo: { hasNextPage: false } } } });
	});

	it('answers an unknown shop with 404, and injected faults before the service', async () => {
		expect((await storefront('no-such-shop', 'x', { query: '{ shop { name } }' })).status).toBe(404);

		fakes.injectFault({ host: 'demo-shop.localhost', status: 503, body: 'Service Unavailable', times: 1 });
		expect((await storefront('demo-shop', 'x', { query: '{ shop { name } }' })).status).toBe(503);
		fakes.injectFault({ host: 'demo-shop.localhost', reset: true, times: 1 });
		await expect(storefront('demo-shop', 'x', { query: '{ shop { name } }' })).rejects.toThrow();
	});
});

describe('the test authority', () => {
	// Its folder holds the private keys of the authority and of every server certificate it issued.
	it('goes with the fakes that made it, and stays while its owner keeps it when it was given', async () => {
		const made = await startFakes();
		const given = await makeTestAuthority();
		const sharing = await startFakes({ authority: given });
		await given.issue(['shop.localhost']);
		const folders = [made.authority.dir, given.dir];
		expect(await Promise.all(folders.map(present))).toEqual([true, true]);

		await Promise.all([made.close(), sharing.close()]);
		expect(await Promise.all(folders.map(present))).toEqual([false, true]);

		await given.remove();
		expect(await present(given.dir)).toBe(false);
	});
});
