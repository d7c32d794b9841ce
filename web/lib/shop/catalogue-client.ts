// The storefront client of a user's shop as catalogue reader: it reads the shop's products page by page in one
// locale, keeps each locale's list for 15 minutes, and turns it into the field data of the site's vendors,
// collections and products, prices written in the shop's own money format.
import type { CollectionSettings } from '$lib/store/collection-settings';
import { moneyFormatOf } from './money';
import { parseMetafields, productsRequest } from './products-query';
import { siteProductsData, type ProductNode, type SiteProductsData } from './site-products';
import { StorefrontClient } from './storefront';

/** How long a locale's product list is reused. */
export const PRODUCTS_CACHE_MS = 15 * 60 * 1000;

export interface ProductsPage {
	nodes: ProductNode[];
	pageInfo: { hasNextPage: boolean; endCursor: string | null };
}

const SHOP_MONEY_FORMAT = 'query ShopMoneyFormat { shop { moneyFormat } }';

/** Where the shop's money format is kept in the client's store file. */
export const MONEY_FORMAT_KEY = 'moneyFormat';

// Pages read by every client since the interface started; written to the console after each page.
let pagesLoaded = 0;

export class CatalogueClient extends StorefrontClient {
	declare productsCache: Record<string, ProductNode[]>;
	#moneyFormatRead: Promise<string> | null = null;

	/** The vendors, collections and products of the shop in one locale, as Webflow field data. */
	async getSiteProductsData(settings: CollectionSettings, localeTag: string): Promise<SiteProductsData> {
		const nodes = await this.getAllProducts(settings, localeTag);
		return siteProductsData(nodes, settings, await this.moneyFormat());
	}

	/**
	 * Every product of the shop in one locale: the list read less than 15 minutes ago when there is one that is not
	 * empty, else all pages read anew. The settings pick the metafields asked for; they are not part of the key.
	 */
	async getAllProducts(settings: CollectionSettings, localeTag: string): Promise<ProductNode[]> {
		const cached = Object.hasOwn(this.productsCache, localeTag) ? this.productsCache[localeTag] : undefined;
		const readAt = this.productsCacheTime[localeTag];
		if (cached && cached.length > 0 && readAt !== undefined && readAt > Date.now() - PRODUCTS_CACHE_MS) {
			return cached;
		}
		const nodes: ProductNode[] = [];
		let after: string | undefined;
		for (;;) {
			const page = await this.getProducts(settings, localeTag, after);
			console.log('Loaded page', ++pagesLoaded);
			nodes.push(...page.nodes);
			if (!page.pageInfo.hasNextPage) break;
			if (!page.pageInfo.endCursor) throw new Error('The shop gave a further page of products without a cursor');
			after = page.pageInfo.endCursor;
		}
		this.productsCache[localeTag] = nodes;
		this.productsCacheTime[localeTag] = Date.now();
		return nodes;
	}

	/** One page of 100 products; `after` is the cursor of the page before, absent for the first page. */
	async getProducts(settings: CollectionSettings, localeTag: string, after?: string): Promise<ProductsPage> {
		const { document, variables } = productsRequest(
			localeTag,
			parseMetafields(Object.values(settings.product.customFields)),
			parseMetafields(Object.values(settings.collection.customFields)),
			after
		);
		const data = await this.query<{ products: ProductsPage }>(document, variables);
		return data.products;
	}

	/**
	 * The pattern prices are written in: asked of the shop once per client and kept in the client's store file.
	 * A shop format without a known placeholder gives the default pattern.
	 */
	async moneyFormat(): Promise<string> {
		if (this.format !== undefined) return this.format;
		this.#moneyFormatRead ??= this.#readMoneyFormat().finally(() => {
			this.#moneyFormatRead = null;
		});
		return this.#moneyFormatRead;
	}

	async #readMoneyFormat(): Promise<string> {
		const { shop } = await this.query<{ shop: { moneyFormat: string | null } }>(SHOP_MONEY_FORMAT);
		await this.store.set(MONEY_FORMAT_KEY, shop.moneyFormat);
		this.format = moneyFormatOf(shop.moneyFormat);
		return this.format;
	}
}
