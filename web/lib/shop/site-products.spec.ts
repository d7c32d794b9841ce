import { describe, expect, it } from 'vitest';
import {
	emptyCollectionSettings,
	metafieldMapping,
	pathMapping,
	type CollectionSettings
} from '$lib/store/collection-settings';
import type { Metafield } from './metafield-value';
import { siteProductsData, type CollectionNode, type ProductNode } from './site-products';

function collectionNode(n: number, more: Partial<CollectionNode> = {}): CollectionNode {
	return {
		id: `gid://shopify/Collection/${n}`,
		description: `Collection ${n} plain`,
		updatedAt: '2024-03-01T10:00:00Z',
		handle: `collection-${n}`,
		descriptionHtml: `<p>Collection ${n}</p>`,
		title: `Collection ${n}`,
		image: { url: `https://cdn.localhost/c${n}.png` },
		...more
	};
}

function productNode(n: number, more: Partial<ProductNode> = {}): ProductNode {
	return {
		id: `gid://shopify/Product/${n}`,
		title: `Product ${n}`,
		vendor: 'Acme',
		handle: `product-${n}`,
		isGiftCard: false,
		descriptionHtml: `<p>Product ${n}</p>`,
		description: `Product ${n} plain`,
		updatedAt: '2024-03-02T10:00:00Z',
		seo: { title: null, description: null },
		productType: '',
		collections: { nodes: [] },
		featuredImage: { url: `https://cdn.localhost/p${n}.png` },
		variants: {
			nodes: [
				{
					id: `gid://shopify/ProductVariant/${n}`,
					price: { amount: '1234.5', currencyCode: 'EUR' },
					compareAtPrice: { amount: '1500.0', currencyCode: 'EUR' }
				}
			]
		},
		...more
	};
}

const metafield = (key: string, type: string, value: string, namespace = 'custom'): Metafield => ({
	key,
	namespace,
	type,
	value
});

function settingsWith(product: CollectionSettings['product']['customFields'], collection = {}): CollectionSettings {
	const settings = emptyCollectionSettings();
	settings.product.customFields = product;
	settings.collection.customFields = collection;
	return settings;
}

describe('siteProductsData', () => {
	it('builds a full product record with its members in order, prices in the given money format', async () => {
		const node = productNode(1, { collections: { nodes: [collectionNode(1), collectionNode(2)] } });

		const data = await siteProductsData([node], emptyCollectionSettings(), '{{amount_with_comma_separator}} €');

		expect(data.products).toHaveLength(1);
		const record = data.products[0]!;
		expect(Object.keys(record)).toStrictEqual([
			'shopify-id',
			'slug',
			'name',
			'updatedAt',
			'vendor',
			'price',
			'price-formatted',
			'compare-at-price',
			'compare-at-price-formatted',
			'image',
			'description',
			'is-gift-card',
			'collections'
		]);
		expect(record).toStrictEqual({
			'shopify-id': 'gid://shopify/Product/1',
			slug: 'product-1',
			name: 'Product 1',
			updatedAt: '2024-03-02T10:00:00Z',
			vendor: 'acme',
			price: 1234.5,
			'price-formatted': '1.234,50 €',
			'compare-at-price': 1500,
			'compare-at-price-formatted': '1.500,00 €',
			image: { url: 'https://cdn.localhost/p1.png' },
			description: '<p>Product 1</p>',
			'is-gift-card': false,
			collections: ['collection-1', 'collection-2']
		});
	});

	it('leaves out what the product lacks, and gives no vendor record for an empty vendor name', async () => {
		const node = productNode(2, {
			vendor: '',
			descriptionHtml: '',
			featuredImage: null,
			isGiftCard: true,
			variants: {
				nodes: [{ id: 'v', price: { amount: '50.0', currencyCode: 'USD' }, compareAtPrice: null }]
			}
		});

		const data = await siteProductsData([node], emptyCollectionSettings());

		expect(data.products).toStrictEqual([
			{
				'shopify-id': 'gid://shopify/Product/2',
				slug: 'product-2',
				name: 'Product 2',
				updatedAt: '2024-03-02T10:00:00Z',
				price: 50,
				'price-formatted': '$50.00',
				'is-gift-card': true
			}
		]);
		expect(data.vendors).toStrictEqual([]);
		expect(data.collections).toStrictEqual([]);
	});

	it.each<[string, ProductNode['featuredImage'], unknown]>([
		['an address and alt text', { url: 'https://cdn.localhost/p.png', altText: 'Straw hat' }, { url: 'https://cdn.localhost/p.png', alt: 'Straw hat' }],
		['an address without alt text', { url: 'https://cdn.localhost/p.png', altText: null }, { url: 'https://cdn.localhost/p.png' }],
		['an address with empty alt text', { url: 'https://cdn.localhost/p.png', altText: '' }, { url: 'https://cdn.localhost/p.png' }],
		['no address', { url: '', altText: 'Lost' }, undefined],
		['no picture', null, undefined]
	])('writes a featured image with %s as the Image field value', async (_, featuredImage, expected) => {
		const [record] = (await siteProductsData([productNode(4, { featuredImage })], emptyCollectionSettings())).products;
		expect(record?.image).toStrictEqual(expected);
	});

	it.each([
		['0.0', 0, '$0.00'],
		['', undefined, undefined]
	])('a compare-at amount of %j gives %j and %j', async (amount, number, text) => {
		const node = productNode(3, {
			variants: {
				nodes: [{ id: 'v', price: { amount: '1.0', currencyCode: 'USD' }, compareAtPrice: { amount, currencyCode: 'USD' } }]
			}
		});
		const [record] = (await siteProductsData([node], emptyCollectionSettings())).products;
		expect(record?.['compare-at-price']).toBe(number);
		expect(record?.['compare-at-price-formatted']).toBe(text);
	});

	it('keeps one vendor per exact name and one collection per id, in order of first appearance', async () => {
		const renamed = collectionNode(1, { title: 'Renamed', updatedAt: '2024-04-01T00:00:00Z' });
		const nodes = [
			productNode(1, { vendor: 'Acme', collections: { nodes: [collectionNode(1), collectionNode(2)] } }),
			productNode(2, { vendor: 'ACME', collections: { nodes: [collectionNode(3)] } }),
			productNode(3, { vendor: 'Acme', collections: { nodes: [renamed] } })
		];

		const data = await siteProductsData(nodes, emptyCollectionSettings());

		expect(data.vendors).toStrictEqual([
			{ slug: 'acme', name: 'Acme' },
			{ slug: 'acme', name: 'ACME' }
		]);
		expect(data.collections.map((c) => [c.slug, c.name, c.updatedAt])).toStrictEqual([
			['collection-1', 'Renamed', '2024-04-01T00:00:00Z'],
			['collection-2', 'Collection 2', '2024-03-01T10:00:00Z'],
			['collection-3', 'Collection 3', '2024-03-01T10:00:00Z']
		]);
		expect(data.products.map((p) => p.slug)).toStrictEqual(['product-1', 'product-2', 'product-3']);
	});

	it('builds a collection record with its members in order, leaving out an empty image and description', async () => {
		const bare = collectionNode(5, { image: { url: '' }, descriptionHtml: '' });
		const withAlt = collectionNode(4, { image: { url: 'https://cdn.localhost/c4.png', altText: 'Collection 4 banner' } });
		const node = productNode(1, { collections: { nodes: [withAlt, bare] } });

		const { collections } = await siteProductsData([node], emptyCollectionSettings());

		expect(collections).toStrictEqual([
			{
				'shopify-id': 'gid://shopify/Collection/4',
				name: 'Collection 4',
				slug: 'collection-4',
				updatedAt: '2024-03-01T10:00:00Z',
				image: { url: 'https://cdn.localhost/c4.png', alt: 'Collection 4 banner' },
				description: '<p>Collection 4</p>'
			},
			{ 'shopify-id': 'gid://shopify/Collection/5', name: 'Collection 5', slug: 'collection-5', updatedAt: '2024-03-01T10:00:00Z' }
		]);
	});
});

describe('custom fields', () => {
	it.each<[string, Partial<ProductNode>, unknown]>([
		['seo.title present', { seo: { title: 'SEO', description: null } }, 'SEO'],
		['seo.title absent: the title', {}, 'Product 1'],
		['seo.title empty: the title', { seo: { title: '', description: null } }, 'Product 1']
	])('%s', async (_, more, expected) => {
		const settings = settingsWith({ 'SEO Title': pathMapping('seo.title', 'seo-title') });
		const [record] = (await siteProductsData([productNode(1, more)], settings)).products;
		expect(record?.['seo-title']).toBe(expected);
	});

	it('reads paths, falls back for the SEO description, and writes nothing for an empty or missing value', async () => {
		const settings = settingsWith(
			{
				'SEO Description': pathMapping('seo.description', 'seo-description'),
				'Product Type': pathMapping('productType', 'type'),
				Missing: { ...pathMapping('seo.title', 'deep'), key: 'featuredImage.alt.text' as 'seo.title' }
			},
			{ 'SEO Description': pathMapping('seo.description', 'seo-description') }
		);
		const node = productNode(1, { collections: { nodes: [collectionNode(1), collectionNode(2, { description: '' })] } });

		const data = await siteProductsData([node], settings);

		const product = data.products[0]!;
		expect(product['seo-description']).toBe('Product 1 plain');
		expect(product).not.toHaveProperty('type');
		expect(product).not.toHaveProperty('deep');
		expect(data.collections.map((c) => c['seo-description'])).toStrictEqual(['Collection 1 plain', undefined]);
	});

	it('converts matching metafields by the mapping type; other keys, namespaces and unset values write nothing', async () => {
		const settings = settingsWith({
			'On Sale': metafieldMapping('Switch', 'on_sale', 'on-sale'),
			Material: metafieldMapping('PlainText', 'material', 'material'),
			'Care Guide': metafieldMapping('PlainText', 'Care Guide', 'care'),
			Weight: metafieldMapping('PlainText', 'weight', 'weight'),
			Colour: metafieldMapping('PlainText', 'colour', 'colour')
		});
		const node = productNode(1, {
			metafields: [
				metafield('on_sale', 'boolean', 'false'),
				null,
				metafield('material', 'single_line_text_field', 'Straw'),
				metafield('material', 'single_line_text_field', 'Felt'),
				metafield('care_guide', 'single_line_text_field', 'Hand wash'),
				metafield('weight', 'weight', '{"value": 2.0, "unit": "kg"}', 'other'),
				metafield('colour', 'color', '#ff0000')
			]
		});

		const [record] = (await siteProductsData([node], settings)).products;

		expect(record?.['on-sale']).toBe(false);
		expect(record?.material).toBe('Felt');
		expect(record).not.toHaveProperty('care');
		expect(record).not.toHaveProperty('weight');
		expect(record).not.toHaveProperty('colour');
	});

	it('applies collection mappings to collection records only', async () => {
		const settings = settingsWith({}, { Season: metafieldMapping('PlainText', 'season', 'season') });
		const collection = collectionNode(1, { metafields: [metafield('season', 'single_line_text_field', 'Summer')] });
		const node = productNode(1, {
			collections: { nodes: [collection] },
			metafields: [metafield('season', 'single_line_text_field', 'Winter')]
		});

		const data = await siteProductsData([node], settings);

		expect(data.collections[0]?.season).toBe('Summer');
		expect(data.products[0]).not.toHaveProperty('season');
	});

	it('fails with the parse error of a structured metafield value that is not JSON', async () => {
		const settings = settingsWith({ Size: metafieldMapping('PlainText', 'size', 'size') });
		const node = productNode(1, { metafields: [metafield('size', 'dimension', '{broken')] });
		await expect(siteProductsData([node], settings)).rejects.toThrow(SyntaxError);
	});
});
