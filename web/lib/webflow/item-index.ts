// Item indexes: per collection role, the Webflow items by "{locale tag}/{slug}", with their id, their last change
// time and, for items that carry one, the shop's id.

/** One locale of a site. */
export interface Language {
	/** Webflow's CMS locale id. */
	id: string;
	/** The locale tag, such as "en" or "fr-CA". */
	tag: string;
}

export interface ItemIndexEntry {
	id: string;
	lastUpdated?: string | null;
	shopify_id?: string;
	/** A product's: the vendor and collection item ids it was last written with (see ProductLinks). */
	links?: ProductLinks;
}

/**
 * The item ids a product's item links, its vendor's and its collections', sorted and separated by spaces (one
 * short text: the site file holds an entry per product and locale). Item ids are unique across a site's
 * collections, so the text changes with any link.
 */
export type ProductLinks = string;

export type ItemIndex = Record<string, ItemIndexEntry>;

/** An item as the listing returns it; only these members are read. */
export interface WebflowItem {
	id: string;
	cmsLocaleId?: string | null;
	lastUpdated?: string | null;
	lastPublished?: string | null;
	isDraft?: boolean;
	fieldData: { slug?: string; 'shopify-id'?: string | null; [field: string]: unknown };
}

/** One page of the item listing. */
export interface ItemPage {
	items: WebflowItem[];
	pagination: { limit: number; offset: number; total: number };
}

/** Pages of the listing hold this many items, the largest page Webflow gives. */
export const ITEM_PAGE_SIZE = 100;

/** The shop's id without its "gid://shopify/Product/" or "gid://shopify/Collection/" prefix. */
export function shopifyIdOf(value: string): string {
	return value.replace('gid://shopify/Product/', '').replace('gid://shopify/Collection/', '');
}

/**
 * Whether the listing shows the variant as not live: never published, or unpublished (a null publication time).
 * A variant with a publication time is live with what was last published or written live to it, whatever its
 * staged copy holds: an editor's draft, or changes queued for the site's next publication, are theirs to publish,
 * and a live write would leave them where they are.
 */
function isNotLive(item: WebflowItem): boolean {
	return item.lastPublished === null;
}

/**
 * Whether the listing shows a live variant whose staged copy holds changes that are not published: an editor's
 * draft (Changes in draft: `isDraft` with a publication time) or changes queued for the site's next publication
 * (changed since its publication).
 */
function hasStagedChanges(item: WebflowItem): boolean {
	if (!item.lastPublished) return false;
	if (item.isDraft === true) return true;
	return !!item.lastUpdated && Date.parse(item.lastUpdated) > Date.parse(item.lastPublished);
}

/**
 * The entries of the listing read in this session whose variant is live with staged changes: the listing shows
 * the staged copy, so the slug they are filed under says nothing of the live one. Held beside the entries, never
 * in them, as the index is stored as it is.
 */
const stagedEntries = new WeakSet<ItemIndexEntry>();

/** Whether the listing showed the entry's variant live with staged changes (see hasStagedChanges). */
export const showsStagedChanges = (entry: ItemIndexEntry) => stagedEntries.has(entry);

/**
 * The entry of a listed item: dated by its change time (its publication time when it has none), or null when it
 * is not live (see isNotLive).
 */
export function indexEntryOf(item: WebflowItem): ItemIndexEntry {
	const entry: ItemIndexEntry = { id: item.id };
	if (hasStagedChanges(item)) stagedEntries.add(entry);
	if (isNotLive(item)) entry.lastUpdated = null;
	else if (item.lastUpdated) entry.lastUpdated = item.lastUpdated;
	else if (item.lastPublished !== undefined) entry.lastUpdated = item.lastPublished;
	const shopifyId = item.fieldData['shopify-id'];
	if (typeof shopifyId === 'string' && shopifyId !== '') entry.shopify_id = shopifyIdOf(shopifyId);
	return entry;
}

/**
 * The listing's path for one page of ITEM_PAGE_SIZE items at `offset`, in every locale of the site: `cmsLocaleId`
 * holds their ids, primary first, as one comma-separated value.
 */
export function itemPagePath(collectionId: string, offset: number, languages: Language[]): string {
	const locales = languages.map((language) => encodeURIComponent(language.id)).join(',');
	return `/collections/${collectionId}/items?offset=${offset}&limit=${ITEM_PAGE_SIZE}&cmsLocaleId=${locales}`;
}

/**
 * Adds a page's items to `index` under "{tag}/{slug}" (a later item replaces an earlier one with the same key).
 * Items in a locale that is none of the site's are left out. Fails on an answer that is not a page, such as an
 * error answer.
 */
export function addPage(index: ItemIndex, page: unknown, languages: Language[]): ItemPage {
	const { items, pagination } = (page ?? {}) as Partial<ItemPage>;
	if (!Array.isArray(items) || typeof pagination?.total !== 'number') {
		throw new Error(`Not a page of items: ${JSON.stringify(page)}`);
	}
	for (const item of items) {
		const language = languages.find((candidate) => candidate.id === item.cmsLocaleId);
		if (language) index[`${language.tag}/${item.fieldData.slug}`] = indexEntryOf(item);
	}
	return { items, pagination };
}
