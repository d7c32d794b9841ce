// What the Webflow fake holds after sync runs of the catalogue world's site, held against the shop as the catalogue
// reader sees it now and against the site's item indexes. After a sound run every count but `created` is 0.
import { CatalogueClient } from '../../web/lib/shop/catalogue-client';
import type { ItemIndex } from '../../web/lib/webflow/item-index';
import type { WebflowSite } from '../../web/lib/webflow/site';
import type { Fakes } from '../fakes/server';
import { liveFieldDataOf } from '../fakes/webflow-items';
import { COLLECTIONS, PRODUCTS, SHOP, SHOP_TOKEN, SITE_ID, VENDORS, worldSettings } from './catalogue-world';

export interface Holdings {
	/** Items in the three collections. */
	created: number;
	/** Items beyond the first with the same locale and slug. */
	duplicated: number;
	/** Shop records of a locale without an item. */
	missing: number;
	/** Items whose live plain fields differ from the shop's record now, or that are not live (never published). */
	stale: number;
	/** Items that no index entry names under their locale and slug. */
	unindexed: number;
	/** Shop records whose locales are held by more than one item id instead of one item's variants. */
	split: number;
	/** Product items whose vendor or collections are not the items of the shop's vendor and collections. */
	brokenLinks: number;
}

/** What a sound run leaves: every count but `created` at 0. */
export const SOUND: Omit<Holdings, 'created'> = {
	duplicated: 0,
	missing: 0,
	stale: 0,
	unindexed: 0,
	split: 0,
	brokenLinks: 0
};

// Products last: their links are held against the vendor and collection items.
const KINDS = [
	['vendor', 'vendors', VENDORS],
	['collection', 'collections', COLLECTIONS],
	['product', 'products', PRODUCTS]
] as const;

const isPlain = (value: unknown) => value === null || ['string', 'number', 'boolean'].includes(typeof value);
// Sent as the item ids of other collections, not as the shop's values.
const LINKS = new Set(['updatedAt', 'vendor', 'collections']);

/**
 * Whether a product item links the items of the shop record's vendor and collections, as far as Webflow holds
 * them (a vendor or collection without an item is counted as missing, not here).
 */
function linksHold(record: Record<string, unknown>, fieldData: Record<string, unknown>, tag: string, idByKey: Map<string, string>) {
	const vendor = typeof record.vendor === 'string' ? idByKey.get(`vendor:${tag}/${record.vendor}`) : undefined;
	if (vendor !== undefined && fieldData.vendor !== vendor) return false;
	// A product without a vendor links none.
	if (record.vendor === undefined && fieldData.vendor !== undefined && fieldData.vendor !== null) return false;
	const handles = Array.isArray(record.collections) ? (record.collections as string[]) : [];
	const wanted = handles.map((handle) => idByKey.get(`collection:${tag}/${handle}`)).filter((id) => id !== undefined);
	const held = Array.isArray(fieldData.collections) ? (fieldData.collections as string[]) : [];
	return wanted.length === held.length && wanted.every((id) => held.includes(id));
}

export async function auditWebflow(fakes: Fakes, site: WebflowSite): Promise<Holdings> {
	const holdings: Holdings = { created: 0, duplicated: 0, missing: 0, stale: 0, unindexed: 0, split: 0, brokenLinks: 0 };
	const webflowSite = fakes.fixture.webflow.sites.find((candidate) => candidate.id === SITE_ID)!;
	const tagOf = new Map(
		[webflowSite.locales.primary, ...webflowSite.locales.secondary].map((locale) => [locale.cmsLocaleId, locale.tag])
	);
	const reader = new CatalogueClient(SHOP_TOKEN, SHOP);
	const shop = new Map<string, Awaited<ReturnType<CatalogueClient['getSiteProductsData']>>>();
	for (const tag of tagOf.values()) shop.set(tag, await reader.getSiteProductsData(worldSettings(), tag));

	/** The item id of a vendor or collection by "{locale}/{slug}". */
	const idByKey = new Map<string, string>();
	for (const [kind, list, collectionId] of KINDS) {
		const index = (await site.fileKVStore.get<ItemIndex>(`webflow/${kind}`)) ?? {};
		const items = fakes.items(collectionId);
		holdings.created += items.length;
		const byKey = new Map<string, typeof items>();
		// Per shop record (its shop id, or a vendor's slug): the item ids that hold it.
		const idsOf = new Map<string, Set<string>>();
		for (const item of items) {
			// A live variant is found under its live slug; an editor's staged slug is theirs to publish.
			const key = `${tagOf.get(item.cmsLocaleId)}/${String((liveFieldDataOf(item) ?? item.fieldData).slug)}`;
			byKey.set(key, [...(byKey.get(key) ?? []), item]);
			if (index[key]?.id !== item.id) holdings.unindexed++;
			if (kind !== 'product') idByKey.set(`${kind}:${key}`, item.id);
			const record = String(item.fieldData['shopify-id'] ?? item.fieldData.slug);
			idsOf.set(record, (idsOf.get(record) ?? new Set()).add(item.id));
		}
		for (const same of byKey.values()) holdings.duplicated += same.length - 1;
		for (const ids of idsOf.values()) if (ids.size > 1) holdings.split++;
		for (const [tag, data] of shop) {
			for (const record of data[list] as Record<string, unknown>[]) {
				const held = byKey.get(`${tag}/${String(record.slug)}`);
				if (!held) {
					holdings.missing++;
					continue;
				}
				// What the live site shows; a staged copy with an editor's changes is theirs to publish.
				const live: Record<string, unknown> = liveFieldDataOf(held[0]!) ?? {};
				const differs = Object.entries(record).some(
					([field, value]) => !LINKS.has(field) && isPlain(value) && live[field] !== value
				);
				if (differs || !liveFieldDataOf(held[0]!)) holdings.stale++;
				if (kind === 'product' && !linksHold(record, live, tag, idByKey)) holdings.brokenLinks++;
			}
		}
	}
	return holdings;
}
