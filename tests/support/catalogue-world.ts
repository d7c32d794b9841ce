// A generated world for sync tests and benchmarks: one user shop with products, collections and vendors in several
// languages, and one Webflow site with those locales and the three collections a sync writes into, empty at first.
import {
	collectionFields,
	localized,
	productFields,
	type CollectionFixture,
	type Fixture,
	type ProductFixture,
	type WebflowItemFixture
} from '../fakes/fixture';
import type { CollectionSettings } from '../../web/lib/store/collection-settings';

export interface WorldOptions {
	products: number;
	collections: number;
	vendors: number;
	/** Webflow locale tags, primary first; each is also a shop language ("fr-CA" gives FR). Default ["en"]. */
	locales?: string[];
}

export const SHOP = 'world-shop';
export const SHOP_TOKEN = '00112233445566778899aabbccddeeff';
export const SITE_ID = 'wf-world';
export const WEBFLOW_TOKEN = 'wf-token-world';
export const PRODUCTS = 'wf-world-products';
export const COLLECTIONS = 'wf-world-collections';
export const VENDORS = 'wf-world-vendors';

/** A modification time of the shop, `minutes` after a fixed start. */
export const shopTime = (minutes: number) => new Date(Date.UTC(2024, 2, 1, 10, minutes)).toISOString();

const languageOf = (tag: string) => tag.split('-')[0]!.toUpperCase();

/** A text per shop language: "{base} {n}" in the primary language, "{base} {n} ({lang})" in the others. */
function perLanguage(languages: string[], text: (language: string, primary: boolean) => string) {
	return localized(Object.fromEntries(languages.map((language, i) => [language, text(language, i === 0)])));
}

export function worldCollection(n: number, languages: string[]): CollectionFixture {
	return {
		id: `gid://shopify/Collection/${n}`,
		title: perLanguage(languages, (l, primary) => (primary ? `Collection ${n}` : `Collection ${n} ${l}`)),
		handle: perLanguage(languages, (l, primary) => (primary ? `collection-${n}` : `collection-${n}-${l.toLowerCase()}`)),
		description: `About collection ${n}`,
		descriptionHtml: `<p>About collection ${n}</p>`,
		updatedAt: shopTime(0),
		image: { url: `https://cdn.localhost/collection-${n}.png` }
	};
}

/** Product n of a world made with these options. */
export function worldProduct(n: number, options: WorldOptions): ProductFixture {
	const languages = (options.locales ?? ['en']).map(languageOf);
	const collections = options.collections > 0 ? [`gid://shopify/Collection/${n % options.collections}`] : [];
	return {
		id: `gid://shopify/Product/${n}`,
		title: perLanguage(languages, (l, primary) => (primary ? `Product ${n}` : `Product ${n} ${l}`)),
		handle: perLanguage(languages, (l, primary) => (primary ? `product-${n}` : `product-${n}-${l.toLowerCase()}`)),
		vendor: options.vendors > 0 ? `Vendor ${n % options.vendors}` : '',
		productType: 'Thing',
		isGiftCard: false,
		description: `About product ${n}`,
		descriptionHtml: `<p>About product ${n}</p>`,
		updatedAt: shopTime(1),
		seo: { title: null, description: null },
		featuredImage: { url: `https://cdn.localhost/product-${n}.png` },
		collections,
		variants: [
			{
				id: `gid://shopify/ProductVariant/${n}`,
				title: 'Default Title',
				availableForSale: true,
				price: { amount: `${10 + (n % 90)}.5`, currencyCode: 'EUR' },
				compareAtPrice: n % 2 === 0 ? { amount: '120.0', currencyCode: 'EUR' } : null
			}
		]
	};
}

export function catalogueWorld(options: WorldOptions): Fixture {
	const all: Required<WorldOptions> = { locales: ['en'], ...options };
	const languages = all.locales.map(languageOf);
	const locale = (tag: string, i: number) => ({
		id: `locale-${i}`,
		cmsLocaleId: `cms-${tag}`,
		tag,
		subdirectory: i === 0 ? '' : tag
	});
	const [primary, ...secondary] = all.locales.map(locale);
	return {
		shops: {
			[SHOP]: {
				storefrontToken: SHOP_TOKEN,
				languages,
				name: 'World Shop',
				moneyFormat: '{{amount_with_comma_separator}} €',
				collections: Array.from({ length: all.collections }, (_, n) => worldCollection(n, languages)),
				products: Array.from({ length: all.products }, (_, n) => worldProduct(n, all))
			}
		},
		webflow: {
			tokens: { [WEBFLOW_TOKEN]: { scopes: ['sites:read', 'cms:read', 'cms:write'], siteIds: [SITE_ID] } },
			sites: [
				{
					id: SITE_ID,
					displayName: 'World Site',
					shortName: 'world-site',
					locales: { primary: primary!, secondary },
					collections: [
						{
							id: PRODUCTS,
							displayName: 'Products',
							singularName: 'Product',
							slug: 'products',
							fields: [
								...productFields({ vendors: VENDORS, collections: COLLECTIONS }),
								{ id: 'f-seo-title', slug: 'seo-title', displayName: 'SEO Title', type: 'PlainText' }
							],
							items: [] as WebflowItemFixture[]
						},
						{
							id: COLLECTIONS,
							displayName: 'Collections',
							singularName: 'Collection',
							slug: 'collections',
							fields: collectionFields(),
							items: []
						},
						{ id: VENDORS, displayName: 'Vendors', singularName: 'Vendor', slug: 'vendors', fields: [], items: [] }
					]
				}
			]
		}
	};
}

/** Complete settings for the world's site: the three collections, and the product's SEO title mapped. */
export function worldSettings(): CollectionSettings {
	return {
		product: {
			id: PRODUCTS,
			customFields: {
				'SEO Title': { namespace: '', key: 'seo.title', isMetafield: false, webflow: 'seo-title', type: 'PlainText' }
			}
		},
		vendor: { id: VENDORS, customFields: {} },
		collection: { id: COLLECTIONS, customFields: {} }
	};
}
