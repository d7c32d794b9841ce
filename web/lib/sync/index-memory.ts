// What the sync makes of its item indexes beyond a lookup by "{tag}/{slug}": the date that marks an entry as not
// yet holding the shop's record, the dates kept across a rebuild from Webflow, and the lookup of an item by the
// shop's id when its slug is not the shop's.
import { shopifyIdOf, type ItemIndex } from '$lib/webflow/item-index';

/**
 * The date of an entry whose item does not hold the shop's record as it is (a refused update, a product written
 * without a link that is still to be made, an item the sync did not write itself): every shop time is later, so
 * the next run sends the record again.
 */
export const UNSENT = new Date(0).toISOString();

const tagOf = (key: string) => key.slice(0, key.indexOf('/'));

/**
 * Dates a freshly read index as the sync's memory had it: an item that the index `before` knew, by its id in the
 * same locale, keeps that entry's date, the shop time of what was last sent to it (Webflow's own time says nothing
 * of which shop change it holds). An item the sync never wrote gets UNSENT, so that the next run writes it.
 */
export function keepKnownDates(rebuilt: ItemIndex, before: ItemIndex): ItemIndex {
	const known = new Map<string, string | null | undefined>();
	for (const [key, entry] of Object.entries(before)) known.set(`${tagOf(key)}/${entry.id}`, entry.lastUpdated);
	for (const [key, entry] of Object.entries(rebuilt)) {
		const id = `${tagOf(key)}/${entry.id}`;
		entry.lastUpdated = known.has(id) ? known.get(id) : UNSENT;
	}
	return rebuilt;
}

/** The key of the entry in the locale `tag` whose item carries the shop's id `shopId`; undefined when none does. */
export function keyByShopId(index: ItemIndex, tag: string, shopId: unknown): string | undefined {
	if (typeof shopId !== 'string' || shopId === '') return undefined;
	const wanted = shopifyIdOf(shopId);
	const prefix = `${tag}/`;
	// A loop without a list of the keys: a first import asks this of every record.
	for (const key in index) if (index[key]!.shopify_id === wanted && key.startsWith(prefix)) return key;
	return undefined;
}

/** Whether an entry of the locale `tag` names the item `id`. */
export function hasVariantIn(index: ItemIndex, tag: string, id: string): boolean {
	const prefix = `${tag}/`;
	for (const key in index) if (index[key]!.id === id && key.startsWith(prefix)) return true;
	return false;
}

/** Removes every entry of the item `id` (a deleted item takes all its locale variants with it). */
export function forgetItem(index: ItemIndex, id: string): void {
	for (const [key, entry] of Object.entries(index)) if (entry.id === id) delete index[key];
}
