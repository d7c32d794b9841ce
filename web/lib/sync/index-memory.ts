// What the sync makes of its item indexes beyond a lookup by "{tag}/{slug}": the date that marks an entry as not
// yet holding the shop's record, the dates kept across a rebuild from Webflow, and the lookup of an item by the
// shop's id when its slug is not the shop's.
import { shopifyIdOf, showsStagedChanges, type ItemIndex, type ItemIndexEntry } from '$lib/webflow/item-index';

/**
 * The date of an entry whose item does not hold the shop's record as it is (a refused update, a product written
 * without a link that is still to be made, an item the sync did not write itself): every shop time is later, so
 * the next run sends the record again.
 */
export const UNSENT = new Date(0).toISOString();

/** Whether the entry's item is known not to hold the shop's record: it is written again whatever its shop date. */
export const isUnsent = (entry: ItemIndexEntry) => entry.lastUpdated === UNSENT;

const tagOf = (key: string) => key.slice(0, key.indexOf('/'));

/**
 * Dates a freshly read index as the sync's memory had it: an item that the index `before` knew, by its id in the
 * same locale, keeps that entry's date, the shop time of what was last sent to it (Webflow's own time says nothing
 * of which shop change it holds). An item the sync never wrote gets UNSENT, so that the next run writes it, and so
 * does a variant that the listing shows not live (dated null: never published, or unpublished), whatever the sync
 * sent to it. A live variant keeps its date whatever its staged copy holds (an editor's draft, say): its live copy
 * holds what was last sent. One whose staged copy holds changes not published is also filed under the key it was
 * known by, when no other item holds it: the listing shows the staged slug, which says nothing of the live one (an
 * editor's new slug is theirs to publish; one they published is the item's, found by its shop id and written
 * back). A product keeps the links it was written with.
 */
export function keepKnownDates(rebuilt: ItemIndex, before: ItemIndex): ItemIndex {
	const known = new Map<string, { key: string; entry: ItemIndexEntry }>();
	for (const [key, entry] of Object.entries(before)) known.set(`${tagOf(key)}/${entry.id}`, { key, entry });
	for (const [key, entry] of Object.entries(rebuilt)) {
		const memory = entry.lastUpdated !== null ? known.get(`${tagOf(key)}/${entry.id}`) : undefined;
		const kept = memory?.entry;
		entry.lastUpdated = kept ? kept.lastUpdated : UNSENT;
		if (kept?.links !== undefined) entry.links = kept.links;
		if (memory && showsStagedChanges(entry) && !Object.hasOwn(rebuilt, memory.key)) {
			delete rebuilt[key];
			rebuilt[memory.key] = entry;
		}
	}
	return rebuilt;
}

/**
 * An index with what the sync looks up in it besides "{tag}/{slug}": the entry of an item by the shop's id in a
 * locale, and whether a locale has a variant of an item. Entries are added, moved and removed through it, so that
 * its maps follow the index (a first import asks them of every record: no walk through the index each time).
 */
export class IndexLookup {
	/** "{tag}|{shop id}" → key, and "{tag}|{item id}" of every entry; made at the first lookup. */
	#maps: { byShopId: Map<string, string>; variants: Set<string> } | undefined;

	constructor(readonly index: ItemIndex) {}

	/** The maps, made from the whole index the first time (most runs of an unchanged shop never ask). */
	get #lookups() {
		if (!this.#maps) {
			this.#maps = { byShopId: new Map(), variants: new Set() };
			for (const key of Object.keys(this.index)) this.#note(key);
		}
		return this.#maps;
	}

	#note(key: string): void {
		if (!this.#maps) return;
		const entry = this.index[key]!;
		const tag = tagOf(key);
		if (entry.shopify_id) this.#maps.byShopId.set(`${tag}|${entry.shopify_id}`, key);
		this.#maps.variants.add(`${tag}|${entry.id}`);
	}

	set(key: string, entry: ItemIndexEntry): void {
		this.index[key] = entry;
		this.#note(key);
	}

	/**
	 * Files each entry at `from` under its `to`, all at once: an entry may take the key that another one of the
	 * moves leaves.
	 */
	refile(moves: readonly { from: string; to: string }[]): void {
		const entries = moves.map(({ from }) => this.index[from]!);
		for (const { from } of moves) delete this.index[from];
		moves.forEach(({ to }, i) => this.set(to, entries[i]!));
	}

	/**
	 * The entry under `key` when it is the item of the record with this shop id: an entry whose item carries
	 * another record's shop id is never this record's. An entry or a record without a shop id is taken by key.
	 */
	ownEntry(key: string, shopId: unknown): ItemIndexEntry | undefined {
		if (!Object.hasOwn(this.index, key)) return undefined;
		const entry = this.index[key]!;
		if (!entry.shopify_id || typeof shopId !== 'string' || shopId === '') return entry;
		return entry.shopify_id === shopifyIdOf(shopId) ? entry : undefined;
	}

	/** Removes every entry of the item `id` (a deleted item takes all its locale variants with it). */
	forget(id: string): void {
		for (const [key, entry] of Object.entries(this.index)) {
			if (entry.id !== id) continue;
			delete this.index[key];
			this.#maps?.variants.delete(`${tagOf(key)}|${id}`);
		}
	}

	/** The key of the entry in the locale `tag` whose item carries the shop's id; undefined when none does. */
	keyByShopId(tag: string, shopId: unknown): string | undefined {
		if (typeof shopId !== 'string' || shopId === '') return undefined;
		const wanted = shopifyIdOf(shopId);
		const key = this.#lookups.byShopId.get(`${tag}|${wanted}`);
		return key !== undefined && this.index[key]?.shopify_id === wanted ? key : undefined;
	}

	/** Whether an entry of the locale `tag` names the item `id`. */
	hasVariantIn(tag: string, id: string): boolean {
		return this.#lookups.variants.has(`${tag}|${id}`);
	}
}
