// What the fakes serve: shops (the maker's account shop and users' shops) and Webflow sites. Tests build one with
// the helpers below or start from `demoFixture()`; the fakes keep a deep copy and change only that.

/**
 * A text (or any value) given per language: the value for the request's @inContext language, else the shop's
 * primary language, else the first one listed.
 */
export interface Localized<T = string> {
	$lang: Record<string, T>;
}

export interface MetafieldFixture {
	namespace: string;
	key: string;
	/** The shop's metafield type name, such as "single_line_text_field" or "list.file_reference". */
	type: string;
	value: string | Localized;
	/**
	 * Referenced files (with `__typename` GenericFile, MediaImage or Video): the one file of a "file_reference", the
	 * files of a "list.file_reference".
	 */
	references?: Record<string, unknown>[];
}

export interface CustomerFixture {
	id: string;
	email: string;
	password: string;
	firstName: string | null;
	lastName: string | null;
	displayName?: string;
	metafields?: MetafieldFixture[];
}

export interface MetaobjectFieldFixture {
	key: string;
	value: string | null;
	type?: string;
}

export interface MetaobjectFixture {
	id: string;
	handle: string;
	type: string;
	fields: MetaobjectFieldFixture[];
	/** Whether the Storefront API shows it; token metaobjects are Admin-only. Default true. */
	storefront?: boolean;
}

/** A product as the Storefront API shows it; members may be Localized. Collections are named by id. */
export interface ProductFixture {
	id: string;
	title: string | Localized;
	handle: string | Localized;
	vendor: string;
	productType?: string;
	isGiftCard?: boolean;
	descriptionHtml?: string | Localized;
	description?: string | Localized;
	createdAt?: string;
	updatedAt: string;
	seo?: { title: string | Localized | null; description: string | Localized | null };
	featuredImage?: { url: string; altText?: string | null } | null;
	collections?: string[];
	variants?: Record<string, unknown>[];
	metafields?: MetafieldFixture[];
	[other: string]: unknown;
}

export interface CollectionFixture {
	id: string;
	title: string | Localized;
	handle: string | Localized;
	description?: string | Localized;
	descriptionHtml?: string | Localized;
	updatedAt: string;
	image?: { url: string; altText?: string | null } | null;
	seo?: { title: string | Localized | null; description: string | Localized | null };
	metafields?: MetafieldFixture[];
	[other: string]: unknown;
}

export interface ShopFixture {
	/** Token of the Storefront API. */
	storefrontToken: string;
	/** Token of the Admin API; shops without one refuse every Admin request. */
	adminToken?: string;
	/** Languages the shop publishes, primary first (Storefront LanguageCode values). Default ["EN"]. */
	languages?: string[];
	name?: string;
	moneyFormat?: string;
	/** How long a customer access token lasts, in milliseconds. Default 30 days. */
	sessionLifetimeMs?: number;
	customers?: CustomerFixture[];
	metaobjects?: MetaobjectFixture[];
	products?: ProductFixture[];
	collections?: CollectionFixture[];
}

export interface WebflowLocaleFixture {
	id: string;
	cmsLocaleId: string;
	tag: string;
	displayName?: string;
	subdirectory?: string;
	enabled?: boolean;
}

export interface WebflowFieldFixture {
	id: string;
	slug: string;
	displayName: string;
	type: string;
	isRequired?: boolean;
	isEditable?: boolean;
	/** For Reference and MultiReference fields: the collection whose items they name. */
	collectionId?: string;
}

export interface WebflowItemFixture {
	id: string;
	cmsLocaleId: string;
	/** The staged copy, which the item listing shows. */
	fieldData: { name: string; slug: string; [field: string]: unknown };
	/** The live copy of a live variant whose staged copy holds changes not published (see webflow-items.ts). */
	liveFieldData?: { name: string; slug: string; [field: string]: unknown };
	createdOn?: string;
	lastUpdated?: string | null;
	lastPublished?: string | null;
	isArchived?: boolean;
	isDraft?: boolean;
}

export interface WebflowCollectionFixture {
	id: string;
	displayName: string;
	singularName: string;
	slug: string;
	/** The collection's own fields beyond "name" and "slug", which every collection has. */
	fields: WebflowFieldFixture[];
	items?: WebflowItemFixture[];
}

export interface WebflowSiteFixture {
	id: string;
	displayName: string;
	shortName: string;
	workspaceId?: string;
	locales: { primary: WebflowLocaleFixture; secondary: WebflowLocaleFixture[] };
	collections: WebflowCollectionFixture[];
}

export interface WebflowTokenFixture {
	/** Scopes as introspection lists them, such as "cms:read". */
	scopes: string[];
	/** Sites the token may reach. */
	siteIds: string[];
}

export interface WebflowFixture {
	/** By token text. */
	tokens: Record<string, WebflowTokenFixture>;
	sites: WebflowSiteFixture[];
}

export interface Fixture {
	/** By store name: the shop answers at "{store}.{domain}". */
	shops: Record<string, ShopFixture>;
	webflow: WebflowFixture;
}

export const localized = <T>(values: Record<string, T>): Localized<T> => ({ $lang: values });

export function isLocalized(value: unknown): value is Localized<unknown> {
	return typeof value === 'object' && value !== null && '$lang' in value;
}

/** A site metaobject of the account shop, with its fields in the order the dashboard writes them. */
export function siteMetaobject(
	id: string,
	fields: Record<string, string | null>,
	handle = id.split('/').pop() ?? id
): MetaobjectFixture {
	return {
		id,
		handle,
		type: 'sites',
		fields: Object.entries(fields).map(([key, value]) => ({ key, value }))
	};
}

/** The Admin-only metaobject that holds a site's Webflow token. */
export function tokenMetaobject(siteId: string, token: string | null, n: number): MetaobjectFixture {
	return {
		id: `gid://shopify/Metaobject/${9000 + n}`,
		handle: `token-${siteId}`,
		type: 'tokens',
		storefront: false,
		fields: token === null ? [] : [{ key: 'token', value: token, type: 'single_line_text_field' }]
	};
}

/** The fields that the app requires of a product collection, plus name and slug. */
export function productFields(collectionIds: { vendors: string; collections: string }): WebflowFieldFixture[] {
	return [
		{ id: 'f-image', slug: 'image', displayName: 'Image', type: 'Image' },
		{ id: 'f-description', slug: 'description', displayName: 'Description', type: 'RichText' },
		{ id: 'f-shopify-id', slug: 'shopify-id', displayName: 'Shopify ID', type: 'PlainText' },
		{ id: 'f-gift', slug: 'is-gift-card', displayName: 'Is Gift Card', type: 'Switch' },
		{ id: 'f-vendor', slug: 'vendor', displayName: 'Vendor', type: 'Reference', collectionId: collectionIds.vendors },
		{ id: 'f-price', slug: 'price', displayName: 'Price', type: 'Number' },
		{ id: 'f-price-f', slug: 'price-formatted', displayName: 'Price Formatted', type: 'PlainText' },
		{ id: 'f-compare', slug: 'compare-at-price', displayName: 'Compare At Price', type: 'Number' },
		{ id: 'f-compare-f', slug: 'compare-at-price-formatted', displayName: 'Compare At Price Formatted', type: 'PlainText' },
		{
			id: 'f-collections',
			slug: 'collections',
			displayName: 'Collections',
			type: 'MultiReference',
			collectionId: collectionIds.collections
		}
	];
}

export function collectionFields(): WebflowFieldFixture[] {
	return [
		{ id: 'c-image', slug: 'image', displayName: 'Image', type: 'Image' },
		{ id: 'c-description', slug: 'description', displayName: 'Description', type: 'RichText' },
		{ id: 'c-shopify-id', slug: 'shopify-id', displayName: 'Shopify ID', type: 'PlainText' }
	];
}

/**
 * A small, complete world: the account shop "kestrova-app" with one customer (demo@example.com / demo-password)
 * who has two sites, the user shop "demo-shop" with two products in two languages, and the two Webflow sites with
 * product, collection and vendor collections.
 */
export function demoFixture(): Fixture {
	const site = (n: number, locales: WebflowSiteFixture['locales']): WebflowSiteFixture => ({
		id: `wf-site-${n}`,
		displayName: `Demo Site ${n}`,
		shortName: `demo-site-${n}`,
		locales,
		collections: [
			{
				id: `wf-${n}-products`,
				displayName: 'Products',
				singularName: 'Product',
				slug: 'products',
				fields: [
					...productFields({ vendors: `wf-${n}-vendors`, collections: `wf-${n}-collections` }),
					{ id: 'f-seo-title', slug: 'seo-title', displayName: 'SEO Title', type: 'PlainText' }
				]
			},
			{
				id: `wf-${n}-collections`,
				displayName: 'Collections',
				singularName: 'Collection',
				slug: 'collections',
				fields: collectionFields()
			},
			{ id: `wf-${n}-vendors`, displayName: 'Vendors', singularName: 'Vendor', slug: 'vendors', fields: [] }
		]
	});
	const locale = (id: string, tag: string, name: string): WebflowLocaleFixture => ({
		id: `locale-${id}`,
		cmsLocaleId: `cms-${id}`,
		tag,
		displayName: name,
		subdirectory: tag === 'en' ? '' : tag,
		enabled: true
	});
	return {
		shops: {
			'kestrova-app': {
				storefrontToken: '0123456789abcdef0123456789abcdef',
				adminToken: 'shpat_0123456789abcdef0123456789abcdef',
				customers: [
					{
						id: 'gid://shopify/Customer/1',
						email: 'demo@example.com',
						password: 'demo-password',
						firstName: 'Dana',
						lastName: 'Demo',
						metafields: [
							{
								namespace: 'custom',
								key: 'sites',
								type: 'list.metaobject_reference',
								value: JSON.stringify(['gid://shopify/Metaobject/101', 'gid://shopify/Metaobject/102'])
							}
						]
					}
				],
				metaobjects: [
					siteMetaobject('gid://shopify/Metaobject/101', {
						project_id: 'wf-site-1',
						shopify_domain: 'demo-shop',
						shopify_token: 'fedcba9876543210fedcba9876543210',
						name: 'Demo Site 1',
						plan: 'free',
						preview_url: 'https://example.com/preview-1.png',
						webflow_short_name: 'demo-site-1'
					}),
					siteMetaobject('gid://shopify/Metaobject/102', {
						project_id: 'wf-site-2',
						shopify_domain: 'demo-shop',
						shopify_token: 'fedcba9876543210fedcba9876543210',
						name: 'Demo Site 2',
						plan: 'pro',
						preview_url: 'https://example.com/preview-2.png',
						webflow_short_name: 'demo-site-2'
					}),
					tokenMetaobject('wf-site-1', 'wf-token-site-1', 1),
					tokenMetaobject('wf-site-2', 'wf-token-site-2', 2)
				]
			},
			'demo-shop': {
				storefrontToken: 'fedcba9876543210fedcba9876543210',
				languages: ['EN', 'FR'],
				name: 'Demo Shop',
				moneyFormat: '${{amount}}',
				collections: [
					{
						id: 'gid://shopify/Collection/11',
						title: localized({ EN: 'Summer', FR: 'Été' }),
						handle: localized({ EN: 'summer', FR: 'ete' }),
						description: 'Things for summer',
						descriptionHtml: '<p>Things for summer</p>',
						updatedAt: '2024-03-01T10:00:00Z',
						image: { url: 'https://example.com/summer.png', altText: null }
					}
				],
				products: [
					{
						id: 'gid://shopify/Product/21',
						title: localized({ EN: 'Straw Hat', FR: 'Chapeau de paille' }),
						handle: localized({ EN: 'straw-hat', FR: 'chapeau-de-paille' }),
						vendor: 'Acme',
						productType: 'Hats',
						isGiftCard: false,
						description: 'A hat of straw',
						descriptionHtml: '<p>A hat of straw</p>',
						updatedAt: '2024-03-02T10:00:00Z',
						seo: { title: null, description: null },
						featuredImage: { url: 'https://example.com/hat.png', altText: null },
						collections: ['gid://shopify/Collection/11'],
						variants: [
							{
								id: 'gid://shopify/ProductVariant/31',
								title: 'Default Title',
								availableForSale: true,
								price: { amount: '25.0', currencyCode: 'USD' },
								compareAtPrice: { amount: '30.0', currencyCode: 'USD' }
							}
						],
						metafields: [
							{ namespace: 'custom', key: 'material', type: 'single_line_text_field', value: 'Straw' }
						]
					},
					{
						id: 'gid://shopify/Product/22',
						title: 'Gift Card',
						handle: 'gift-card',
						vendor: 'Demo Shop',
						productType: '',
						isGiftCard: true,
						description: '',
						descriptionHtml: '',
						updatedAt: '2024-03-03T10:00:00Z',
						seo: { title: 'A gift', description: null },
						featuredImage: null,
						collections: [],
						variants: [
							{
								id: 'gid://shopify/ProductVariant/32',
								title: 'Default Title',
								availableForSale: true,
								price: { amount: '50.0', currencyCode: 'USD' },
								compareAtPrice: null
							}
						]
					}
				]
			}
		},
		webflow: {
			tokens: {
				'wf-token-site-1': { scopes: ['sites:read', 'cms:read', 'cms:write'], siteIds: ['wf-site-1'] },
				'wf-token-site-2': { scopes: ['sites:read', 'cms:read'], siteIds: ['wf-site-2'] }
			},
			sites: [
				site(1, { primary: locale('en', 'en', 'English'), secondary: [locale('fr', 'fr', 'French')] }),
				site(2, { primary: locale('en2', 'en', 'English'), secondary: [] })
			]
		}
	};
}
