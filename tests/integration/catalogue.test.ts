// The catalogue reader against the Storefront fake (which runs every document against the published schema),
// through the host's real HTTP and file services.
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { CatalogueClient, PRODUCTS_CACHE_MS } from '$lib/shop/catalogue-client';
import { emptyCollectionSettings, metafieldMapping, pathMapping } from '$lib/store/collection-settings';
import { localized, type MetafieldFixture } from '../fakes/fixture';
import { catalogueWorld, SHOP, SHOP_TOKEN } from '../support/catalogue-world';
import { worldForSuite } from '../support/suite-world';

const EMPTY_SHOP = 'empty-shop';
const IMAGE = 'gid://shopify/MediaImage/1';
const VIDEO = 'gid://shopify/Video/2';
const FILE = 'gid://shopify/GenericFile/3';

const richText = JSON.stringify({
	type: 'root',
	children: [{ type: 'paragraph', children: [{ type: 'text', value: 'Size < 10', bold: true }] }]
});

// One metafield of each kind the conversions know, on the first product.
const metafields: MetafieldFixture[] = [
	{ namespace: 'custom', key: 'on_sale', type: 'boolean', value: 'false' },
	{ namespace: 'custom', key: 'colour', type: 'color', value: '#ff8800' },
	{ namespace: 'custom', key: 'launch', type: 'date', value: '2024-05-01' },
	{ namespace: 'custom', key: 'weight', type: 'weight', value: '{"value": 2.0, "unit": "kg"}' },
	{ namespace: 'custom', key: 'material', type: 'single_line_text_field', value: localized({ EN: 'Straw', FR: 'Paille' }) },
	{ namespace: 'custom', key: 'stock', type: 'number_integer', value: '42' },
	{ namespace: 'custom', key: 'manual', type: 'url', value: 'https://docs.localhost/manual' },
	{ namespace: 'custom', key: 'care', type: 'rich_text_field', value: richText },
	{
		namespace: 'custom',
		key: 'photo',
		type: 'file_reference',
		value: IMAGE,
		references: [{ __typename: 'MediaImage', id: IMAGE, alt: 'Front', image: { url: 'https://cdn.localhost/front.jpg' } }]
	},
	{
		namespace: 'custom',
		key: 'gallery',
		type: 'list.file_reference',
		value: JSON.stringify([IMAGE, VIDEO, FILE]),
		references: [
			{ __typename: 'MediaImage', id: IMAGE, alt: null, image: { url: 'https://cdn.localhost/front.jpg' } },
			{ __typename: 'Video', id: VIDEO, previewImage: { url: 'https://cdn.localhost/v.jpg' }, sources: [] },
			{ __typename: 'GenericFile', id: FILE, alt: null, url: null }
		]
	},
	{ namespace: 'custom', key: 'colours', type: 'list.single_line_text_field', value: '["red","blue"]' },
	{ namespace: 'custom', key: 'deposit', type: 'money', value: '{"amount":"19.99","currency_code":"EUR"}' },
	{ namespace: 'custom', key: 'specs', type: 'json', value: '{"a":1}' }
];

const mapped: [string, string, string][] = [
	['on_sale', 'Switch', 'on-sale'],
	['colour', 'Color', 'colour'],
	['launch', 'Date', 'launch'],
	['weight', 'PlainText', 'weight'],
	['material', 'PlainText', 'material'],
	['stock', 'Number', 'stock'],
	['manual', 'Link', 'manual'],
	['care', 'RichText', 'care'],
	['photo', 'Image', 'photo'],
	['gallery', 'MultiImage', 'gallery'],
	['colours', 'PlainText', 'colours'],
	['deposit', 'PlainText', 'deposit'],
	['specs', 'PlainText', 'specs']
];

function fixture() {
	const world = catalogueWorld({ products: 260, collections: 4, vendors: 3, locales: ['en', 'fr'] });
	const shop = world.shops[SHOP]!;
	shop.products![0]!.metafields = metafields;
	shop.products![0]!.seo = { title: localized({ EN: 'Best hat', FR: 'Meilleur chapeau' }), description: null };
	shop.collections![1]!.metafields = [{ namespace: 'custom', key: 'season', type: 'single_line_text_field', value: 'Summer' }];
	world.shops[EMPTY_SHOP] = { storefrontToken: SHOP_TOKEN, products: [], collections: [] };
	return world;
}

function settings() {
	const value = emptyCollectionSettings();
	value.product.customFields = {
		'SEO Title': pathMapping('seo.title', 'seo-title'),
		...Object.fromEntries(mapped.map(([key, type, slug]) => [key, metafieldMapping(type, key, slug)]))
	};
	value.collection.customFields = { Season: metafieldMapping('PlainText', 'season', 'season') };
	return value;
}

const world = worldForSuite(fixture());

interface ShopRequest {
	store: string;
	operation: string;
	variables: Record<string, unknown>;
}

/** The Storefront requests made since the last reset, with their operation names and variables. */
function shopRequests(): ShopRequest[] {
	return world.fakes.requests
		.filter((r) => r.path === '/api/2024-01/graphql.json')
		.map((r) => {
			const body = JSON.parse(r.body) as { query: string; variables?: Record<string, unknown> };
			return {
				store: r.host.replace(/\.localhost$/, ''),
				operation: /query (\w+)/.exec(body.query)?.[1] ?? '',
				variables: body.variables ?? {}
			};
		});
}

afterEach(() => {
	vi.useRealTimers();
});

describe('getSiteProductsData', () => {
	it('reads every page of a locale in order and gives each language its own records', async () => {
		const client = new CatalogueClient(SHOP_TOKEN, SHOP);

		const en = await client.getSiteProductsData(settings(), 'en');
		const fr = await client.getSiteProductsData(settings(), 'fr');

		expect(en.products).toHaveLength(260);
		expect(en.products.map((p) => p.slug).slice(98, 102)).toEqual(['product-98', 'product-99', 'product-100', 'product-101']);
		expect(en.products.at(-1)?.name).toBe('Product 259');
		expect(fr.products[0]).toMatchObject({ slug: 'product-0-fr', name: 'Product 0 FR', 'seo-title': 'Meilleur chapeau' });
		expect(fr.products[1]).toMatchObject({ 'seo-title': 'Product 1 FR' });
		expect(en.vendors).toEqual([
			{ slug: 'vendor-0', name: 'Vendor 0' },
			{ slug: 'vendor-1', name: 'Vendor 1' },
			{ slug: 'vendor-2', name: 'Vendor 2' }
		]);
		expect(en.collections.map((c) => c.slug)).toEqual(['collection-0', 'collection-1', 'collection-2', 'collection-3']);
		expect(fr.collections.map((c) => c.name)).toEqual(['Collection 0 FR', 'Collection 1 FR', 'Collection 2 FR', 'Collection 3 FR']);

		const pages = shopRequests().filter((r) => r.operation === 'Products');
		expect(pages.map((r) => [r.variables.language, r.variables.after === undefined])).toEqual([
			['EN', true],
			['EN', false],
			['EN', false],
			['FR', true],
			['FR', false],
			['FR', false]
		]);
	});

	it('converts a metafield of each kind, asking only for the mapped ones, per locale', async () => {
		const client = new CatalogueClient(SHOP_TOKEN, SHOP);

		const en = await client.getSiteProductsData(settings(), 'en');
		const fr = await client.getSiteProductsData(settings(), 'fr');

		expect(en.products[0]).toMatchObject({
			'on-sale': false,
			colour: '#ff8800',
			launch: '2024-05-01',
			weight: '2 kg',
			material: 'Straw',
			stock: 42,
			manual: 'https://docs.localhost/manual',
			care: '<p><strong>Size &lt; 10</strong></p>',
			photo: { alt: 'Front', url: 'https://cdn.localhost/front.jpg' },
			gallery: [{ alt: '', url: 'https://cdn.localhost/front.jpg' }],
			colours: 'red, blue',
			deposit: '19.99 EUR'
		});
		expect(en.products[0]).not.toHaveProperty('specs');
		expect(fr.products[0]?.material).toBe('Paille');
		expect(en.collections[1]?.season).toBe('Summer');
		expect(en.products[1]).not.toHaveProperty('material');

		const [first] = shopRequests().filter((r) => r.operation === 'Products');
		expect(first?.variables.productMetafieldIdentifiers).toHaveLength(mapped.length);
		expect(first?.variables.collectionMetafieldIdentifiers).toEqual([{ key: 'season', namespace: 'custom' }]);
	});

	it("writes prices in the shop's money format, asked once per client and kept in the client's store file", async () => {
		const client = new CatalogueClient(SHOP_TOKEN, SHOP);

		const { products } = await client.getSiteProductsData(settings(), 'en');
		await client.getSiteProductsData(settings(), 'fr');

		expect(products[0]).toMatchObject({
			price: 10.5,
			'price-formatted': '10,50 €',
			'compare-at-price': 120,
			'compare-at-price-formatted': '120,00 €'
		});
		expect(products[1]).not.toHaveProperty('compare-at-price');
		expect(shopRequests().filter((r) => r.operation === 'ShopMoneyFormat')).toHaveLength(1);
		const file = JSON.parse(await readFile(join(world.host.appData, 'stores', `${SHOP}-data.json`), 'utf8'));
		expect(file).toEqual({ moneyFormat: '{{amount_with_comma_separator}} €' });
	});
});

describe('the 15-minute product list', () => {
	it('serves a locale from memory for 15 minutes, then reads the shop again; other locales are read apart', async () => {
		vi.useFakeTimers({ toFake: ['Date'] });
		const start = new Date('2024-06-01T12:00:00Z').getTime();
		vi.setSystemTime(start);
		const client = new CatalogueClient(SHOP_TOKEN, SHOP);
		const pagesRead = () => shopRequests().filter((r) => r.operation === 'Products').length;

		const first = await client.getAllProducts(settings(), 'en');
		expect(pagesRead()).toBe(3);

		vi.setSystemTime(start + PRODUCTS_CACHE_MS - 1);
		await expect(client.getAllProducts(settings(), 'en')).resolves.toBe(first);
		expect(pagesRead()).toBe(3);

		await client.getAllProducts(settings(), 'fr');
		expect(pagesRead()).toBe(6);

		vi.setSystemTime(start + PRODUCTS_CACHE_MS);
		const again = await client.getAllProducts(settings(), 'en');
		expect(again).not.toBe(first);
		expect(again).toHaveLength(260);
		expect(pagesRead()).toBe(9);
	});

	it('does not reuse an empty list: a shop without products is read at every call', async () => {
		const client = new CatalogueClient(SHOP_TOKEN, EMPTY_SHOP);

		await expect(client.getSiteProductsData(settings(), 'en')).resolves.toEqual({
			products: [],
			vendors: [],
			collections: []
		});
		await client.getSiteProductsData(settings(), 'en');

		expect(shopRequests().filter((r) => r.operation === 'Products')).toHaveLength(2);
	});
});

describe('failures', () => {
	it("throws the shop's error list for a locale the shop does not know, and keeps nothing", async () => {
		const client = new CatalogueClient(SHOP_TOKEN, SHOP);

		const failure = await client.getSiteProductsData(settings(), 'zh-Hant').catch((error: unknown) => error);

		expect(Array.isArray(failure)).toBe(true);
		expect((failure as { message: string }[])[0]?.message).toMatch(/CountryCode/);
		expect(client.productsCache).toEqual({});
	});

	it('drops the pages read so far when a later page fails, and reads them all again next time', async () => {
		const client = new CatalogueClient(SHOP_TOKEN, SHOP);
		const readPage = client.getProducts.bind(client);
		let page = 0;
		vi.spyOn(client, 'getProducts').mockImplementation((...args) => {
			// The connection of the second page is cut.
			if (++page === 2) world.fakes.injectFault({ host: `${SHOP}.localhost`, times: 1, reset: true });
			return readPage(...args);
		});

		await expect(client.getAllProducts(settings(), 'en')).rejects.toBeDefined();
		expect(client.productsCache).toEqual({});

		await expect(client.getAllProducts(settings(), 'en')).resolves.toHaveLength(260);
		expect(shopRequests().filter((r) => r.operation === 'Products')).toHaveLength(2 + 3);
	});
});
