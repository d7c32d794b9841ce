// The sync of one locale: the shop's records read in the locale's language, then the vendors, collections and
// products that have no item in the locale created, and the collections and products that changed since the date
// kept for their item updated, each kind's new items published before the next kind links them.
import type { SiteProductsData } from '$lib/shop/site-products';
import type { CollectionSettings } from '$lib/store/collection-settings';
import type { Language, ProductLinks } from '$lib/webflow/item-index';
import { isGone, itemIdOf } from './answers';
import { entryDateText, isLater } from './entry-date';
import { isUnsent, UNSENT } from './index-memory';
import type { ItemWriter } from './item-writer';
import { clearedLinks, linkProduct, linksChanged, linksOf } from './links';
import { progressText } from './progress';
import type { ItemRecord, Kind, RunState, SentRecord } from './run-state';

// The progress texts of a creation and of an update, by kind. A vendor has no text of its own for an update: its
// item is only ever written again to complete its creation.
const CREATING = { vendor: 'creatingVendor', collection: 'creatingCollection', product: 'creatingProduct' } as const;
const UPDATING = { vendor: 'creatingVendor', collection: 'updatingCollection', product: 'updatingProduct' } as const;

/** What a run needs of the shop's client. */
export interface CatalogueReader {
	getSiteProductsData(settings: CollectionSettings, localeTag: string): Promise<SiteProductsData>;
}

export class LocaleSync {
	/** The records whose entry settleKeys filed under a new key: their items are to take the new slug. */
	private readonly moved = new Set<SentRecord>();

	constructor(
		private readonly run: RunState,
		private readonly writer: ItemWriter,
		private readonly storefront: CatalogueReader,
		private readonly settings: CollectionSettings,
		/** The stored flag `forceImportNext`: every record is due. */
		private readonly storedFlag: boolean
	) {}

	async syncLocale(language: Language): Promise<void> {
		const { run, writer, settings } = this;
		const data = await this.storefront.getSiteProductsData(settings, language.tag);
		if (language === run.languages[0]) writer.primaryVendors = new Set(data.vendors.map((vendor) => vendor.slug));

		// The indexes are written when the run ends, completed or failed; until then the run's mark stands for
		// what they would lose. A vendor has no shop date: its item is written when it has none in the locale, or
		// when its entry is unsent (its publication or its write in the locale failed, or a rebuild found it not
		// live).
		for (const vendor of data.vendors) {
			const key = `${language.tag}/${vendor.slug}`;
			if (Object.hasOwn(run.indexes.vendor, key) && !isUnsent(run.indexes.vendor[key]!)) continue;
			await this.send('vendor', settings.vendor.id, vendor, language, entryDateText());
		}
		await writer.publishCreated('vendor', settings.vendor.id, language);

		for (const collection of this.settleKeys('collection', data.collections, language.tag)) {
			if (this.isDue('collection', collection, language.tag))
				await this.send('collection', settings.collection.id, collection, language, collection.updatedAt);
		}
		await writer.publishCreated('collection', settings.collection.id, language);

		// Most products of a run are unchanged: they are passed over without a wait.
		for (const product of this.settleKeys('product', data.products, language.tag)) {
			const linked = linkProduct(product, language.tag, run.indexes, data);
			const links = linksOf(product);
			if (!this.isDue('product', product, language.tag, links)) continue;
			const date = linked ? product.updatedAt : UNSENT;
			await this.send('product', settings.product.id, product, language, date, links);
		}
		await writer.publishCreated('product', settings.product.id, language);
	}

	/**
	 * Files under the record's key the entry of each record whose item the index holds under another slug (its
	 * handle changed, or its slug was edited in Webflow), before any record is sent: such a record is due, and its
	 * item takes the record's slug. A key may be left by one record and taken by another in the same run: the
	 * records come back in an order that writes the one leaving the slug before the one taking it, as Webflow
	 * keeps slugs unique. Most runs move nothing and keep the shop's order.
	 */
	settleKeys<T extends SentRecord>(kind: 'collection' | 'product', records: T[], tag: string): T[] {
		const lookup = this.run.lookups[kind];
		const moves: { record: T; from: string; to: string }[] = [];
		for (const record of records) {
			const to = `${tag}/${record.slug}`;
			if (lookup.ownEntry(to, record['shopify-id']) !== undefined) continue;
			const from = lookup.keyByShopId(tag, record['shopify-id']);
			if (from !== undefined && from !== to) moves.push({ record, from, to });
		}
		if (moves.length === 0) return records;
		lookup.refile(moves);
		for (const { record } of moves) this.moved.add(record);

		const leaving = new Map(moves.map(({ record, from }) => [from, record]));
		const ordered: T[] = [];
		const placed = new Set<T>();
		const place = (record: T) => {
			if (placed.has(record)) return;
			placed.add(record);
			const holder = leaving.get(`${tag}/${record.slug}`);
			if (holder !== undefined) place(holder);
			ordered.push(record);
		};
		records.forEach(place);
		return ordered;
	}

	/**
	 * Whether the record is to be sent: it has no index entry of its own, or its item is to take a new slug, or
	 * the stored flag is set, or it changed since, or (a product) it now links other items than it was written
	 * with.
	 */
	isDue(kind: 'collection' | 'product', record: SentRecord, tag: string, links?: ProductLinks): boolean {
		const entry = this.run.lookups[kind].ownEntry(`${tag}/${record.slug}`, record['shopify-id']);
		if (entry === undefined || this.moved.has(record)) return true;
		if (this.storedFlag || isLater(record.updatedAt, entry.lastUpdated)) return true;
		return links !== undefined && linksChanged(entry.links, links);
	}

	/**
	 * Creates the record's item, or updates it when the index has its entry; a record that is due. `date` is what
	 * its entry takes once Webflow accepts the write: the shop's time of the record, or UNSENT for a product that
	 * lacks a link still to be made. A product's entry keeps the `links` it was written with; its update clears
	 * the links it no longer has.
	 */
	async send(
		kind: Kind,
		collectionId: string,
		record: ItemRecord & { updatedAt?: string },
		language: Language,
		date: string | undefined,
		links?: ProductLinks
	): Promise<void> {
		const { run } = this;
		const key = `${language.tag}/${record.slug}`;
		const entry = run.lookups[kind].ownEntry(key, record['shopify-id']);
		delete record.updatedAt; // not a field of the item
		if (!entry) {
			run.progress(progressText[CREATING[kind]](record.name));
			await this.writer.create(kind, collectionId, key, record, language, date, links);
			return;
		}
		run.progress(progressText[UPDATING[kind]](record.name));
		if (links !== undefined) clearedLinks(record as SiteProductsData['products'][number]);
		const answer = await this.writer.writeLive(collectionId, entry.id, record, language);
		if (itemIdOf(answer) !== undefined) {
			entry.lastUpdated = date;
			if (links !== undefined) entry.links = links;
			run.counters[kind]++;
		} else if (isGone(answer)) {
			console.warn(`The item of ${key} is no longer in Webflow: it is made again`);
			run.lookups[kind].forget(entry.id);
			await this.writer.create(kind, collectionId, key, record, language, date, links);
		} else {
			run.refuse(answer, key);
			entry.lastUpdated = UNSENT;
		}
	}
}
