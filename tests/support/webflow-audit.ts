// What the Webflow fake holds after sync runs of the catalogue world's site, held against the shop as the catalogue
// reader sees it now and against the site's item indexes. After a sound run every count but `created` is 0.
import { CatalogueClient } from '../../web/lib/shop/catalogue-client';
import type { ItemIndex } from '../../web/lib/webflow/item-index';
import type { WebflowSite } from '../../web/lib/webflow/site';
import type { Fakes } from '../fakes/server';
import { COLLECTIONS, PRODUCTS, SHOP, SHOP_TOKEN, SITE_ID, VENDORS, worldSettings } from './catalogue-world';

export interface Holdings {
	/** Items in the three collections. */
	created: number;
	/** Items beyond the first with the same locale and slug. */
	duplicated: number;
	/** Shop records of a locale without an item. */
	missing: number;
	/** Items whose plain fields differ from the shop's record now. */
	stale: number;
	/** Items that no index entry names under their locale and slug. */
	unindexed: number;
}

const KINDS = [
	['product', 'products', PRODUCTS],
	['collection', 'collections', COLLECTIONS],
	['vendor', 'vendors', VENDORS]
] as const;

const isPlain = (value: unknown) => value === null || ['string', 'number', 'boolean'].includes(typeof value);
// Sent as the item ids of other collections, not as the shop's values.
const LINKS = new Set(['updatedAt', 'vendor', 'collections']);

export async function auditWebflow(fakes: Fakes, site: WebflowSite): Promise<Holdings> {
	const holdings: Holdings = { created: 0, duplicated: 0, missing: 0, stale: 0, unindexed: 0 };
	const webflowSite = fakes.fixture.webflow.sites.find((candidate) => candidate.id === SITE_ID)!;
	const tagOf = new Map(
		[webflowSite.locales.primary, ...webflowSite.locales.secondary].map((locale) => [locale.cmsLocaleId, locale.tag])
	);
	const reader = new CatalogueClient(SHOP_TOKEN, SHOP);
	const shop = new Map<string, Awaited<ReturnType<CatalogueClient['getSiteProductsData']>>>();
	for (const tag of tagOf.values()) shop.set(tag, await reader.getSiteProductsData(worldSettings(), tag));

	for (const [kind, list, collectionId] of KINDS) {
		const index = (await site.fileKVStore.get<ItemIndex>(`webflow/${kind}`)) ?? {};
		const items = fakes.items(collectionId);
		holdings.created += items.length;
		const byKey = new Map<string, typeof items>();
		for (const item of items) {
			const key = `${tagOf.get(item.cmsLocaleId)}/${String(item.fieldData.slug)}`;
			byKey.set(key, [...(byKey.get(key) ?? []), item]);
			if (index[key]?.id !== item.id) holdings.unindexed++;
		}
		for (const same of byKey.values()) holdings.duplicated += same.length - 1;
		for (const [tag, data] of shop) {
			for (const record of data[list] as Record<string, unknown>[]) {
				const held = byKey.get(`${tag}/${String(record.slug)}`);
				if (!held) {
					holdings.missing++;
					continue;
				}
				const differs = Object.entries(record).some(
					([field, value]) => !LINKS.has(field) && isPlain(value) && held[0]!.fieldData[field] !== value
				);
				if (differs) holdings.stale++;
			}
		}
	}
	return holdings;
}
