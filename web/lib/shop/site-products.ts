// A shop's product nodes, as the Products query reads them, turned into the field data that the sync writes into
// a site's three Webflow collections: one vendor record per vendor name, one collection record per collection that
// holds a product read, one product record per product, each completed by the site's field mappings.
import type { CollectionSettings, FieldMapping } from '$lib/store/collection-settings';
import { toKebabCase } from './case';
import { clearUpFieldValue, clearUpMetafieldValue, type Metafield } from './metafield-value';
import { moneyFormatter } from './money';

/** A picture as the shop gives it. */
export interface ShopImage {
	url: string;
	altText?: string | null;
}

/** An Image field's value as Webflow takes it: the picture's address, and its alt text when the shop has one. */
export interface ImageValue {
	url: string;
	alt?: string;
}

/** The Image field value of a shop picture; nothing for a missing picture or one without an address. */
function imageValue(image: ShopImage | null | undefined): ImageValue | undefined {
	if (!image?.url) return undefined;
	return image.altText ? { url: image.url, alt: image.altText } : { url: image.url };
}

export interface MoneyNode {
	amount: string;
	currencyCode: string;
}

export interface VariantNode {
	id: string;
	price: MoneyNode;
	compareAtPrice: MoneyNode | null;
}

export interface CollectionNode {
	id: string;
	/** The plain description, cut at 120 characters by the shop. */
	description: string;
	updatedAt: string;
	handle: string;
	metafields?: (Metafield | null)[];
	descriptionHtml: string;
	title: string;
	image: ShopImage | null;
}

export interface ProductNode {
	id: string;
	title: string;
	vendor: string;
	handle: string;
	isGiftCard: boolean;
	descriptionHtml: string;
	/** The plain description, cut at 120 characters by the shop. */
	description: string;
	updatedAt: string;
	metafields?: (Metafield | null)[];
	seo: { title: string | null; description: string | null };
	productType: string;
	collections: { nodes: CollectionNode[] };
	featuredImage: ShopImage | null;
	variants: { nodes: VariantNode[] };
}

export interface VendorFieldData {
	/** The vendor name in kebab case; the vendor's Webflow item has this slug. */
	slug: string;
	name: string;
}

/** Field data of a Webflow item: built-in members below, plus one member per mapped field. */
type FieldData = Record<string, unknown>;

export interface CollectionFieldData extends FieldData {
	'shopify-id': string;
	name: string;
	slug: string;
	/** The shop's ISO 8601 modification time; removed by the sync before sending. */
	updatedAt?: string;
	image?: ImageValue;
	description?: string;
}

export interface ProductFieldData extends FieldData {
	'shopify-id': string;
	slug: string;
	name: string;
	/** The shop's ISO 8601 modification time; removed by the sync before sending. */
	updatedAt?: string;
	/** The vendor's slug; the sync puts the vendor item's id here. */
	vendor?: string;
	price: number;
	'price-formatted': string;
	'compare-at-price'?: number;
	'compare-at-price-formatted'?: string;
	image?: ImageValue;
	description?: string;
	'is-gift-card': boolean;
	/** The collections' handles; the sync puts their item ids here. */
	collections?: string[];
}

export interface SiteProductsData {
	products: ProductFieldData[];
	vendors: VendorFieldData[];
	collections: CollectionFieldData[];
}

const isBlank = (value: unknown) => value === undefined || value === null || value === '';

/** The member a dotted path names; a missing or null member anywhere on the way gives undefined. */
function readPath(node: object, path: string): unknown {
	let value: unknown = node;
	for (const part of path.split('.')) {
		if (typeof value !== 'object' || value === null || !Object.hasOwn(value, part)) return undefined;
		value = (value as Record<string, unknown>)[part];
	}
	return value ?? undefined;
}

/** A path mapping's value: "seo.title" and "seo.description" fall back to the title and the plain description. */
function pathValue(node: ProductNode | CollectionNode, path: string): unknown {
	const value = readPath(node, path);
	if (!isBlank(value)) return value;
	if (path === 'seo.title') return node.title;
	if (path === 'seo.description') return node.description;
	return value;
}

async function applyCustomFields(
	record: FieldData,
	node: ProductNode | CollectionNode,
	customFields: Record<string, FieldMapping>
): Promise<void> {
	for (const mapping of Object.values(customFields)) {
		if (mapping.isMetafield) {
			for (const metafield of node.metafields ?? []) {
				if (metafield?.key !== mapping.key || metafield.namespace !== mapping.namespace) continue;
				const value = await clearUpMetafieldValue(metafield, mapping.type);
				if (value !== null) record[mapping.webflow] = value;
			}
		} else {
			const value = pathValue(node, mapping.key);
			if (!isBlank(value)) record[mapping.webflow] = await clearUpFieldValue(value, mapping.type);
		}
	}
}

async function collectionRecord(node: CollectionNode, settings: CollectionSettings): Promise<CollectionFieldData> {
	const record: CollectionFieldData = {
		'shopify-id': node.id,
		name: node.title,
		slug: node.handle,
		updatedAt: node.updatedAt
	};
	const image = imageValue(node.image);
	if (image) record.image = image;
	if (node.descriptionHtml) record.description = node.descriptionHtml;
	await applyCustomFields(record, node, settings.collection.customFields);
	return record;
}

async function productRecord(
	node: ProductNode,
	settings: CollectionSettings,
	priceText: (amount: number) => string,
	vendorSlug: (vendor: string) => string
): Promise<ProductFieldData> {
	const variant = node.variants.nodes[0];
	if (!variant) throw new Error(`The shop gave no variant of product ${node.id}`);
	// Members are added in the order Webflow receives them.
	const record: FieldData = {
		'shopify-id': node.id,
		slug: node.handle,
		name: node.title,
		updatedAt: node.updatedAt
	};
	if (node.vendor !== '') record.vendor = vendorSlug(node.vendor);
	const price = Number(variant.price.amount);
	record.price = price;
	record['price-formatted'] = priceText(price);
	const compareAt = variant.compareAtPrice;
	if (compareAt && compareAt.amount !== '') {
		const amount = Number(compareAt.amount);
		record['compare-at-price'] = amount;
		record['compare-at-price-formatted'] = priceText(amount);
	}
	const image = imageValue(node.featuredImage);
	if (image) record.image = image;
	if (node.descriptionHtml) record.description = node.descriptionHtml;
	record['is-gift-card'] = node.isGiftCard;
	record.collections = node.collections.nodes.map((collection) => collection.handle);
	await applyCustomFields(record, node, settings.product.customFields);
	if (Array.isArray(record.collections) && record.collections.length === 0) delete record.collections;
	return record as ProductFieldData;
}

/**
 * The field data of a list of product nodes: products in the order read; vendors by distinct name and
 * collections by distinct id, each in order of first appearance (a collection carries the data of its last
 * appearance). A product without a vendor name gives no vendor record.
 */
export async function siteProductsData(
	nodes: readonly ProductNode[],
	settings: CollectionSettings,
	moneyFormat?: string
): Promise<SiteProductsData> {
	// A catalogue names a few vendors and collections many times over: each vendor's slug is made once, and each
	// collection's record once, from its last appearance (a map keeps the place of a key's first entry).
	const vendors = new Map<string, VendorFieldData>();
	const vendorSlug = (name: string): string => {
		let vendor = vendors.get(name);
		if (!vendor) vendors.set(name, (vendor = { slug: toKebabCase(name), name }));
		return vendor.slug;
	};
	const priceText = moneyFormatter(moneyFormat);
	const collectionNodes = new Map<string, CollectionNode>();
	const products: ProductFieldData[] = [];
	for (const node of nodes) {
		for (const collection of node.collections.nodes) collectionNodes.set(collection.id, collection);
		products.push(await productRecord(node, settings, priceText, vendorSlug));
	}
	const collections: CollectionFieldData[] = [];
	for (const collection of collectionNodes.values()) collections.push(await collectionRecord(collection, settings));
	return { products, vendors: [...vendors.values()], collections };
}
